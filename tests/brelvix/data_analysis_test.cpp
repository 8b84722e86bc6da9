/*
 * Runs the account and third-party checks on small imported tables, without the full analysis
 * around them. Entries are grouped and summed in whole cents, and a group is kept when its balance
 * breaks the rule for its prefix and reaches the threshold, which is given in euros. The
 * third-party and suspense checks also return the unlettered entries concerned, as positions in
 * the list passed to import_lines, which is why the longer lists number their lines.
 */
#include "brelvix/data_analysis.h"

#include "brelvix/error.h"
#include "fec_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace brelvix;
using namespace brelvix_test;

TEST(PreparerDonneesGene, SignRulesAndTheThresholdByPrefix)
{
    struct Case {
        const char* prefix;
        const char* compte;
        const char* debit;
        const char* credit;
        bool flagged;
    };
    // A balance equal to the threshold is flagged: 500 and 152500 give a row, one cent less gives
    // none. In cents, 100,05 less 100,00 is exactly 5, where binary fractions would come out
    // slightly under 0.05 and lose the row.
    const Case cases[] = {
        {"164", "164100", "100,05", "100,00", true}, // a debit of exactly 0.05
        {"164", "164100", "100,04", "100,00", false},
        {"164", "164100", "0", "10", false},
        {"3", "355000", "0", "10", true}, // rule: not zero
        {"20", "205000", "10", "0", false},
        {"20", "205000", "0", "10", true},
        {"45", "456000", "10", "0", true},
        {"6", "625700", "0", "10", true},
        {"12", "120000", "0,001", "0", false}, // breaks "not zero", under the threshold
        {"4011", "401100", "0", "10", true},   // prefix outside the rule table: not zero
        {"658", "658000", "500", "0", true},
        {"658", "658000", "499,99", "0", false},
        {"70", "706000", "0", "152500,00", true},
        {"70", "706000", "0", "152499,99", false},
    };
    for (const Case& c : cases) {
        const FecTable df = import_lines({entry(c.compte, c.debit, c.credit)});
        // string_view compares the characters; between plain pointers, == would compare addresses.
        const double seuil = std::string_view(c.prefix) == "658"  ? 500
                             : std::string_view(c.prefix) == "70" ? 152500
                                                                  : 0.05;
        const auto rows = preparer_donnees_gene(df, c.prefix, seuil);
        EXPECT_EQ(rows.size(), c.flagged ? 1u : 0u)
            << c.prefix << " " << c.debit << "/" << c.credit;
    }
}

TEST(PreparerDonneesGene, SumsAreExactAndRowsFollowAccountThenLabel)
{
    // A group is an account together with a label, so 1640 gives two rows. The line without a
    // number and the one without a label form no group, although each carries 1000. An empty
    // credit counts as zero, which leaves 0,10 as 10 cents.
    const FecTable df = import_lines({
        entry("1640", "1024,13", "0", "Emprunt B"),
        entry("1640", "0", "24,13", "Emprunt B"),
        entry("164", "0,10", "", "Emprunt A"),
        entry("1640", "1", "0", "Emprunt A"),
        entry("", "1000", "0", "Sans numero"),
        entry("1641", "1000", "0", ""),
    });
    const auto rows = preparer_donnees_gene(df, "164", 0.05);
    ASSERT_EQ(rows.size(), 3u);
    // The order is account, then label, whatever the file's order: for 1640, Emprunt A precedes
    // Emprunt B although B was entered first.
    EXPECT_EQ(account_of(df, rows[0].compte_num, rows[0].compte_lib), "164 Emprunt A");
    EXPECT_EQ(rows[0].solde, 10);
    EXPECT_EQ(account_of(df, rows[1].compte_num, rows[1].compte_lib), "1640 Emprunt A");
    EXPECT_EQ(account_of(df, rows[2].compte_num, rows[2].compte_lib), "1640 Emprunt B");
    EXPECT_EQ(rows[2].debit, 102413);
    EXPECT_EQ(rows[2].credit, 2413);
    EXPECT_EQ(rows[2].solde, 100000) << "1024.13 - 24.13 is exactly 1000";
    EXPECT_TRUE(rows[2].is_anomaly);
    EXPECT_TRUE(preparer_donnees_gene(df, "99", 0.05).empty());
}

TEST(PreparerDonneesAux, SuppliersInDebitAndCustomersInCredit)
{
    // The same totals, 100.00 against 99.90, for a supplier and a customer.
    const FecTable df = import_lines({
        aux("401000", "DUPONT", "100,00", "0"),
        aux("401000", "DUPONT", "0", "99,90"),
        aux("411000", "MARTIN", "100,00", "0"),
        aux("411000", "MARTIN", "0", "99,90"),
        aux("401000", "EGAL", "50", "50"),
    });
    // 100,00 less 99,90 leaves 10 cents in debit, which is wrong for a supplier and normal for the
    // customer below. EGAL comes to zero, so its entry is not among the details.
    const AuxAnomalies suppliers = preparer_donnees_aux(df, "401", 0.05, TypeCompte::Fournisseur);
    ASSERT_EQ(suppliers.anomalies.size(), 1u);
    EXPECT_EQ(df.text(Pool::CompAuxLib, suppliers.anomalies[0].comp_aux_lib), "DUPONT");
    EXPECT_EQ(suppliers.anomalies[0].solde, 10);
    EXPECT_EQ(suppliers.details_anomalies, (EntryList{0, 1}));

    const AuxAnomalies customers = preparer_donnees_aux(df, "411", 0.05, TypeCompte::Client);
    EXPECT_TRUE(customers.anomalies.empty());
    EXPECT_TRUE(customers.details_anomalies.empty());
}

TEST(PreparerDonneesAux, DetailsMatchAccountAndThirdPartyAndAreUnlettered)
{
    Line other_label = aux("401000", "DUPONT", "0", "5");
    other_label.lib = "Autre libelle";
    Line no_label = aux("401000", "DUPONT", "0", "1");
    no_label.lib = "";
    // Balances and details select differently. The balance is grouped by account, label and third
    // party and includes lettered entries: 0, 1 and 7 give 300 against 100. The details match
    // account and third party only and drop lettered entries, so 2 and 5 join despite another
    // label or none, and 1 goes.
    const FecTable df = import_lines({
        aux("401000", "DUPONT", "300", "0"),       // 0
        aux("401000", "DUPONT", "0", "100", "AA"), // 1 lettered
        other_label,                               // 2 same account and third party
        aux("401100", "DUPONT", "0", "2"),         // 3 another account: not flagged there
        aux("401000", "", "5", "0"),               // 4 no third-party label
        no_label,                                  // 5 no account label: no group, still a detail
        aux("401000", "DURAND", "0", "10"),        // 6 a supplier in credit
        aux("401000", "DUPONT", "0", "0,00", ""),  // 7
    });
    const AuxAnomalies r = preparer_donnees_aux(df, "401", 0.05, TypeCompte::Fournisseur);
    // Entry 4 is in debit but names no third party, and 6 is in credit, so neither makes a second
    // anomaly.
    ASSERT_EQ(r.anomalies.size(), 1u);
    EXPECT_EQ(account_of(df, r.anomalies[0].compte_num, r.anomalies[0].compte_lib),
              "401000 Collectif");
    EXPECT_EQ(r.anomalies[0].debit, 30000);
    EXPECT_EQ(r.anomalies[0].credit, 10000);
    EXPECT_EQ(r.details_anomalies, (EntryList{0, 2, 5, 7}));
}

TEST(PreparerDonneesAux, ThirdPartiesAreToldApartByLabelNotNumber)
{
    // a and b share a name under two numbers and merge, 10 + 5 giving 1500 cents; c reuses the
    // number F1 under another name and stays apart.
    Line a = aux("401000", "DUPONT", "10", "0");
    a.aux_num = "F1";
    Line b = aux("401000", "DUPONT", "5", "0");
    b.aux_num = "F2";
    Line c = aux("401000", "DUPONT SA", "5", "0");
    c.aux_num = "F1";
    const FecTable df = import_lines({a, b, c});
    const AuxAnomalies r = preparer_donnees_aux(df, "401", 0.05, TypeCompte::Fournisseur);
    ASSERT_EQ(r.anomalies.size(), 2u);
    EXPECT_EQ(df.text(Pool::CompAuxLib, r.anomalies[0].comp_aux_lib), "DUPONT");
    EXPECT_EQ(r.anomalies[0].debit, 1500);
    EXPECT_EQ(df.text(Pool::CompAuxLib, r.anomalies[1].comp_aux_lib), "DUPONT SA");
}

TEST(SuspenseAccounts, DetailsHoldEveryUnletteredEntryEvenOfSettledAccounts)
{
    // Both 471000 pairs cancel out, so nothing is flagged. The details do not depend on that: the
    // unlettered 0 and 1 stay, the lettered pair goes, and 5 is taken by its prefix although its
    // account is 4710 and its amounts are empty.
    const FecTable df = import_lines({
        aux("471000", "", "100", "0"),
        aux("471000", "", "0", "100"),
        aux("471000", "", "0", "50", "X"),
        aux("471000", "", "50", "0", "X"),
        aux("467000", "", "10", "0"),
        aux("4710", "", "", ""),
    });
    const SuspenseAccounts s471 = preparer_donnees_compte_471(df);
    EXPECT_TRUE(s471.anomalies.empty());
    EXPECT_EQ(s471.details, (EntryList{0, 1, 5}));
    const SuspenseAccounts s467 = preparer_donnees_compte_467(df);
    ASSERT_EQ(s467.anomalies.size(), 1u);
    EXPECT_EQ(s467.anomalies[0].solde, 1000);
    EXPECT_EQ(s467.details, (EntryList{4}));
}

TEST(DetecterMvtCpteGene, ListsEntriesUnderThePrefixOrNamesTheMissingColumn)
{
    // 4164 contains 164 but does not begin with it, so it is left out.
    const FecTable df =
        import_lines({entry("164000", "1", "0"), entry("4164", "1", "0"), entry("1641", "0", "1")});
    EXPECT_EQ(detecter_mvt_cpte_gene(df, "164"), (EntryList{0, 2}));
    EXPECT_TRUE(detecter_mvt_cpte_gene(df, "9").empty());
    // The import accepts a table without CompteNum; the error comes only when the entries are
    // searched by account.
    const FecTable no_account = import_text("EcritureDate\tDebit\tCredit\n20230101\t1\t0\n");
    EXPECT_EQ(error_of([&] { detecter_mvt_cpte_gene(no_account, "164"); }),
              "La colonne 'CompteNum' est absente du DataFrame.");
}

TEST(ListerNouvellesImmobilisations, FixedAssetsOfTheYearOutsideOpeningJournals)
{
    auto asset = [](std::string compte, std::string date, std::string journal = "HA") {
        Line l = entry(std::move(compte), "100", "0");
        l.date = std::move(date);
        l.journal = std::move(journal);
        return l;
    };
    // Both ends of the year count, so 0 and 1 are in, while 5, one day past the closing, is out.
    // 281830 is dropped but 291000 stays. An entry without a date cannot be placed in the year;
    // one without a journal is not taken for an opening entry.
    const FecTable df = import_lines({
        asset("218300", "20230101"),       // 0 opening day
        asset("218300", "20240101"),       // 1 closing day
        asset("281830", "20230601"),       // 2 depreciation
        asset("291000", "20230601"),       // 3 stays
        asset("218300", "20230601", "AN"), // 4 opening journal
        asset("218300", "20240102"),       // 5 after the closing
        asset("218300", ""),               // 6 no date
        asset("205000", "20230601", ""),   // 7 no journal
        asset("601000", "20230601"),       // 8 not a fixed asset
    });
    const std::vector<std::string> an = {"AN"};
    EXPECT_EQ(lister_nouvelles_immobilisations(df, day(2023, 1, 1), day(2024, 1, 1), an),
              (EntryList{0, 1, 3, 7}));
    // Opening journals are known only from the list passed in: with an empty one, entry 4 is
    // listed too.
    EXPECT_EQ(lister_nouvelles_immobilisations(df, day(2023, 1, 1), day(2024, 1, 1), {}),
              (EntryList{0, 1, 3, 4, 7}));
}

} // namespace
