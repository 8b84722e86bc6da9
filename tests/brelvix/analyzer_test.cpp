/*
 * Puts small ledgers through the whole analysis and looks at what comes out: which checks flag
 * something, in what order, with which counts and columns. A ledger is written to a temporary file
 * and read back by analyser_fec, so the import, the checks and the final tables are exercised
 * together. Amounts go in as euros with a decimal comma, and balances come out in cents, debit
 * minus credit. The flagged rows and the counts keep the order of the check list, while the
 * transaction table has a sort of its own.
 */
#include "brelvix/analyzer.h"

#include "brelvix/error.h"
#include "fec_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace brelvix;
using namespace brelvix_test;

ReviewResult review(const std::string& text)
{
    TempDir dir;
    return analyser_fec(dir.write("fec.txt", text));
}

ReviewResult review(const std::vector<Line>& lines)
{
    return review(fec_text(lines));
}

// Gives one label for each row, so a check that flagged three accounts appears three times here
// but once in counts().
std::vector<std::string> labels(const FlaggedTable& t)
{
    std::vector<std::string> out;
    for (const FlaggedRow& r : t.rows)
        out.emplace_back(r.check->label);
    return out;
}

std::vector<std::pair<std::string, int>> counts(const ReviewResult& r)
{
    std::vector<std::pair<std::string, int>> out;
    for (const CheckCount& c : r.df_summary)
        out.emplace_back(std::string(c.check->label), c.count);
    return out;
}

TEST(Analyses, ChecksRunInCharacterOrderOfTheirPrefix)
{
    // Prefixes compare as text: "4457" comes before "45" because its second character, 4, is below
    // 5, although 45 is the smaller number. A prefix also comes before its own extension, as 6
    // before 6257. Equal neighbours are allowed.
    EXPECT_TRUE(
        std::is_sorted(analyses.begin(), analyses.end(), [](const Check& a, const Check& b) {
            return a.compte_prefix < b.compte_prefix;
        }));
    std::vector<std::string_view> prefixes;
    for (const Check& c : analyses)
        prefixes.push_back(c.compte_prefix);
    auto pos = [&](std::string_view p) { return std::find(prefixes.begin(), prefixes.end(), p); };
    EXPECT_LT(pos("4457"), pos("45"));
    EXPECT_LT(pos("6"), pos("6257"));
    EXPECT_LT(pos("70"), pos("758"));
    // The positions are fixed by hand, so a check added ahead of them shifts these indices.
    EXPECT_EQ(analyses[5].label, "Fournisseurs débiteurs");
    EXPECT_EQ(analyses[5].type_compte, TypeCompte::Fournisseur);
    EXPECT_EQ(analyses[27].label, "Frais de reception > 6100 €");
    EXPECT_EQ(analyses[27].seuil_solde, 6100);
    EXPECT_EQ(analyses[29].label, "CA > 152 500 €");
    EXPECT_EQ(analyses[29].category, Category::Vigilance);
}

TEST(AnalyserFec, RowsAndCountsFollowTheRunningOrder)
{
    // The lines are out of order on purpose: 658000 is first in the ledger and last in the result.
    // Being 600 in debit, it does not also count as a charge account in credit. 401000 has 50 on
    // both sides and leaves nothing.
    const ReviewResult r = review({
        entry("658000", "600", "0", "Charges diverses"),
        entry("601000", "0", "10", "Achats"),
        entry("455000", "20", "0", "Associé"),
        entry("445710", "5", "0", "TVA collectée"),
        entry("512000", "0", "0,04", "Banque"), // under the threshold: no row, no count
        entry("401000", "50", "50", "Fournisseurs"),
    });
    EXPECT_EQ(labels(r.df_details),
              (std::vector<std::string>{"Compte 4457 débiteur", "Compte courant 455 débiteur",
                                        "Compte de charge 6 créditeur", "Compte 658 important"}));
    EXPECT_EQ(counts(r),
              (std::vector<std::pair<std::string, int>>{{"Compte 4457 débiteur", 1},
                                                        {"Compte courant 455 débiteur", 1},
                                                        {"Compte de charge 6 créditeur", 1},
                                                        {"Compte 658 important", 1}}));
    EXPECT_TRUE(r.vigilances.rows.empty());
    EXPECT_TRUE(r.df_transactions.empty());
    EXPECT_EQ(r.df_details.columns,
              (std::vector<std::string_view>{"CompteNum", "CompteLib", "Debit", "Credit", "Solde",
                                             "IsAnomaly", "type_compte", "Category"}));
    EXPECT_EQ(r.base_file_name, "export_anomalies.xlsx");
    EXPECT_EQ(r.date_ouverture, day(2023, 1, 15));
    // The closing is the same day one year later, not the day before.
    EXPECT_EQ(r.date_cloture, day(2024, 1, 15));
}

TEST(AnalyserFec, CountsDistinctAccountsOrThirdParties)
{
    // Rows are split by account, label and third party, but the count is narrower. The suppliers
    // give three rows for two names, and 421000 gives two rows, one for each label, for a single
    // account number.
    const ReviewResult r = review({
        aux("401000", "DUPONT", "10", "0"),
        aux("401000", "DURAND", "20", "0"),
        aux("401100", "DUPONT", "30", "0"), // the same label under another account
        entry("421000", "5", "0", "Personnel"),
        entry("421000", "7", "0", "Personnel - autre"),
    });
    EXPECT_EQ(counts(r), (std::vector<std::pair<std::string, int>>{{"Fournisseurs débiteurs", 2},
                                                                   {"Compte 421 débiteur", 1}}));
    ASSERT_EQ(r.df_details.rows.size(), 5u);
    EXPECT_EQ(r.df_details.rows[3].compte_lib, r.df_data.compte_lib[3]);
    EXPECT_EQ(r.df_details.rows[3].comp_aux_lib, 0u);
    EXPECT_EQ(r.df_details.columns, (std::vector<std::string_view>{
                                        "CompteNum", "CompteLib", "CompAuxLib", "Debit", "Credit",
                                        "Solde", "IsAnomaly", "type_compte", "Category"}));
}

TEST(AnalyserFec, ThirdPartyColumnComesLastWhenAnAccountCheckContributedFirst)
{
    // The first check that contributes sets the column order. Prefix 12 runs before 411, so the
    // eight account columns are laid down first and CompAuxLib is appended as the ninth.
    const ReviewResult r = review({entry("120000", "0", "10"), aux("411000", "MARTIN", "0", "10")});
    EXPECT_EQ(labels(r.df_details),
              (std::vector<std::string>{"Résultat à affecter", "Clients créditeurs"}));
    EXPECT_EQ(r.df_details.columns.back(), "CompAuxLib");
    EXPECT_EQ(r.df_details.columns.size(), 9u);
}

TEST(AnalyserFec, OnlyStockGivesVigilancesAndNoAnomaly)
{
    // Stock 10 in credit gives -1000 cents and goes to the vigilances alone, so it reaches neither
    // the details nor the summary. A charge account in debit is normal.
    const ReviewResult r =
        review({entry("355000", "0", "10", "Stock"), entry("601000", "10", "0")});
    EXPECT_TRUE(r.df_details.rows.empty());
    EXPECT_TRUE(r.df_details.columns.empty());
    EXPECT_TRUE(r.df_summary.empty());
    ASSERT_EQ(r.vigilances.rows.size(), 1u);
    EXPECT_EQ(r.vigilances.rows[0].check->label, "Présence Stock");
    EXPECT_EQ(r.vigilances.rows[0].solde, -1000);
}

TEST(AnalyserFec, DetailTableIsSortedByCheckThirdPartyThenDate)
{
    // The sort is by label, so customers lead although the supplier check runs first. MARTIN gives
    // 4 then 1 by date; ABEL gives 5, 3, then the undated 2 and 6 in file order; ZOLA gives 0. The
    // lettered 7 and 8 are left out, yet LETTRE still counts as a flagged customer.
    const ReviewResult r = review({
        aux("401000", "ZOLA", "100", "0", "", "20230301"),   // 0
        aux("411000", "MARTIN", "0", "100", "", "20230201"), // 1
        aux("401000", "ABEL", "100", "0", "", ""),           // 2 undated
        aux("401000", "ABEL", "5", "0", "", "20230401"),     // 3
        aux("411000", "MARTIN", "0", "1", "", "20230101"),   // 4
        aux("401000", "ABEL", "1", "0", "", "20230101"),     // 5
        aux("401000", "ABEL", "2", "0", "", ""),             // 6 undated, after 2
        aux("401000", "ZOLA", "0", "3", "L1", "20230301"),   // 7 lettered
        aux("411000", "LETTRE", "0", "9", "L2", "20230101"), // 8 flagged, all lettered
    });
    std::vector<std::uint32_t> order;
    for (const DetailRow& d : r.df_transactions)
        order.push_back(d.entry);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 1, 5, 3, 2, 6, 0}));
    EXPECT_EQ(r.df_transactions.front().check->label, "Clients créditeurs");
    EXPECT_EQ(r.df_transactions.back().check->label, "Fournisseurs débiteurs");
    EXPECT_EQ(counts(r), (std::vector<std::pair<std::string, int>>{{"Fournisseurs débiteurs", 2},
                                                                   {"Clients créditeurs", 2}}));
}

TEST(AnalyserFec, SuspenseDetailsAndBankDatesAreHandedOn)
{
    // 471000 comes to zero and is not flagged, but both its entries are still handed on as
    // details.
    const ReviewResult r = review({
        entry("471000", "10", "0"),
        entry("471000", "0", "10"),
        entry("467000", "3", "0"),
        entry("512100", "100", "0", "Banque"),
    });
    EXPECT_EQ(r.details_471, (EntryList{0, 1}));
    EXPECT_EQ(r.details_467, (EntryList{2}));
    EXPECT_EQ(labels(r.df_details), (std::vector<std::string>{"Compte 467 non soldé"}));
    ASSERT_EQ(r.dates_dernieres_ecritures_512.size(), 1u);
    EXPECT_EQ(r.dates_dernieres_ecritures_512[0].derniere_date, day(2023, 1, 15));
}

TEST(AnalyserFec, MissingColumnsFailWhereTheyAreFirstNeeded)
{
    // Spoils the first letter of a column's name, so CompAuxLib becomes XompAuxLib. The header is
    // the first line, so the first match is the name there and not a value. An empty answer means
    // that the review went through.
    auto without = [](const std::string& column, const std::vector<Line>& lines) {
        std::string text = fec_text(lines);
        const size_t at = text.find(column);
        text.replace(at, column.size(), "X" + column.substr(1));
        return error_of([&] { review(text); });
    };
    const std::vector<Line> plain = {entry("601000", "10", "0")};
    EXPECT_EQ(without("CompAuxLib", plain), "'CompAuxLib'") << "fails at the supplier check";
    EXPECT_EQ(without("EcritureLet", plain), "'EcritureLet'");
    EXPECT_EQ(without("JournalCode", plain), "'JournalCode'");
    // The detail columns are needed only once a supplier or customer has details.
    EXPECT_EQ(without("PieceRef", plain), "");
    EXPECT_EQ(without("PieceRef", {aux("401000", "DUPONT", "10", "0")}), "'PieceRef'");
    // The import itself needs the amounts, so this failure carries the import's wording and not
    // just the column's name.
    EXPECT_EQ(without("Debit", plain), "Erreur lors de l'importation du fichier FEC : 'Debit'");
}

TEST(AnalyserFec, FiscalYearErrorsLeaveTheReview)
{
    // b is copied once the journal is set, so the two lines differ only by date: 1 and 2 January
    // leave no single opening date for the year.
    Line a = entry("101000", "0", "1");
    a.journal = "AN";
    a.date = "20230101";
    Line b = a;
    b.date = "20230102";
    EXPECT_EQ(error_of([&] {
                  review({a, b});
              }),
              "Les écritures des journaux d'à-nouveaux n'ont pas une seule date unique.");
}

} // namespace
