/*
 * Checks the synthesis note, from the rounding of a single figure to the full list of lines.
 * Entries built in memory are imported and analysed, and construire_note_synthese turns the result
 * into lines, each with a cycle name and a text. Most tests then pick out one cycle by its letter
 * and compare its texts in order. Expected figures are rounded the way the first test fixes, so a
 * change in format_solde breaks many of the others as well.
 */
#include "brelvix/redactor.h"

#include "brelvix/fec_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace brelvix;
using namespace brelvix_test;

// The unit is chosen before rounding, so 999.5 gives "1000 €" and 999999 gives "1000k €". Whole
// euros round ties to even (0.5 to 0, 2.5 to 2), and a small negative keeps its sign as "-0 €".
// Thousands and millions get one decimal, dropped when it is zero: 1049 is 1.049 and shows as "1k
// €". 1250 is an exact tie at 1.25 and goes to 1.2, but 10.05 has no exact double and the nearest
// one lies just above, hence "10.1k €".
TEST(FormatSolde, WholeEurosThenThousandsThenMillions)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {250.4, "250 €"},      {0.5, "0 €"},        {-0.4, "-0 €"},        {999.5, "1000 €"},
        {-999.6, "-1000 €"},   {1049, "1k €"},      {1250, "1.2k €"},      {12345.67, "12.3k €"},
        {20000, "20k €"},      {-1500, "-1.5k €"},  {100000, "100k €"},    {999999, "1000k €"},
        {1000000, "1m €"},     {2500000, "2.5m €"}, {1.5, "2 €"},          {2.5, "2 €"},
        {-1000, "-1k €"},      {1000.01, "1k €"},   {-2500000, "-2.5m €"}, {10050, "10.1k €"},
        {100000000, "100m €"}, {0, "0 €"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(format_solde(value), text) << value;
}

// The review of the lines, then its note with the computed blocks.
std::vector<NoteLine> note_of(const std::vector<Line>& lines, bool full_data = true)
{
    const ReviewResult r = analyser_table(import_lines(lines), "fec.txt");
    return construire_note_synthese(r.df_details, r.df_data, full_data ? &r.df_data : nullptr);
}

// The lines of the cycle whose name begins with `letter`, in order.
std::vector<std::string> cycle(const std::vector<NoteLine>& note, const std::string& letter)
{
    std::vector<std::string> lines;
    // rfind with position 0 tests for a prefix only. The bytes E2 80 93 are the en dash after the
    // cycle's letter in UTF-8; separators have an empty cycle name and do not match.
    for (const NoteLine& l : note)
        if (l.cycle.rfind(letter + " \xE2\x80\x93 ", 0) == 0)
            lines.push_back(l.note);
    return lines;
}

using Lines = std::vector<std::string>;

Line supplier(std::string name, std::string debit, std::string credit)
{
    return aux("401000", std::move(name), std::move(debit), std::move(credit));
}

TEST(SynthesisNote, WithoutAnomalyEveryCycleHasItsFixedLinesBlocksAndSeparator)
{
    // A purchase from a supplier, lettered: no check fires.
    const auto note = note_of({entry("601000", "100,00", "0,00", "Achats"),
                               aux("401000", "FOURN", "0,00", "100,00", "AA")});
    const std::string dash = " \xE2\x80\x93 ";
    // An empty line closes each cycle from A to K, even one that has nothing to say. The list
    // therefore opens with the separator of A, and F and H show up as two empty lines in a row.
    const std::vector<NoteLine> expected = {
        {},
        {"B" + dash + "Trésorerie", "1. Banque"},
        {"B" + dash + "Trésorerie", "- ERB OK ?"},
        {"B" + dash + "Trésorerie", "2. Emprunt :"},
        {"B" + dash + "Trésorerie", "- Pas d'emprunt."},
        {},
        {"C" + dash + "Achats / Fournisseurs", "- Comptes pointés et justifiés ?"},
        {"C" + dash + "Achats / Fournisseurs", "- Fact anciennes : Total"},
        {"C" + dash + "Achats / Fournisseurs", "- Aucune FNP passée"},
        {"C" + dash + "Achats / Fournisseurs", "- Aucune CCA passée"},
        {},
        {"D" + dash + "Charges externes",
         "- Variations importantes et significatives : Explications ?"},
        {"D" + dash + "Charges externes",
         "- Analyse complète des variations rattachée au cycle dans le DA?"},
        {},
        {"E" + dash + "Ventes / Clients", "- Aucun chiffre d'affaire"},
        {"E" + dash + "Ventes / Clients", "- Aucune FAE passée"},
        {"E" + dash + "Ventes / Clients", "- Aucun PCA passé"},
        {"E" + dash + "Ventes / Clients", "- Evolution du CA et explications"},
        {"E" + dash + "Ventes / Clients", "- Evolution de la marge et explications"},
        {"E" + dash + "Ventes / Clients", "- Comptes pointés et justifiés"},
        {"E" + dash + "Ventes / Clients", "- Fact anciennes : Total"},
        {},
        {},
        {"G" + dash + "Immobilisations", "- Pas d'immobilisations."},
        {},
        {},
        {"I" + dash + "Etat", "- Justif Cptes 44 si particularités"},
        {"I" + dash + "Etat", "- Contrôle TVA OK ou Ecarts ?"},
        {"I" + dash + "Etat", "- Evolution significative des charges fiscales ?"},
        {},
        {"J" + dash + "Capitaux et provisions",
         "- Affectation Résultat conforme AGOA? Mention si dividendes"},
        {"J" + dash + "Capitaux et provisions", "- Capitaux propres > 50% Capital ?"},
        {"J" + dash + "Capitaux et provisions", "- Evolution du capital ou Répartition ?"},
        {},
        {"K" + dash + "Autres comptes", "- Comptes 467 justifié ?"},
        {},
    };
    EXPECT_EQ(note, expected);
}

TEST(SynthesisNote, SupplierAnomaliesGiveOneTotalOverTheCycle)
{
    // The total takes in the accrual account as well: 1200 + 300 + 500 = 2000 euros, shown as 2k.
    // The FNP line counts credit less debit, so the same 500 of debit appears there as -500.
    const auto note = note_of({supplier("X", "1200,00", "0,00"), supplier("Y", "300,00", "0,00"),
                               entry("408000", "500,00", "0,00", "FNP")});
    EXPECT_EQ(cycle(note, "C"),
              (Lines{"- Comptes pointés et justifiés ?", "- Fact anciennes : Total",
                     "- Total Fournisseurs débiteurs : 2k €", "- Total des FNP = -500 €",
                     "- Aucune CCA passée"}));
}

TEST(SynthesisNote, AnomalyLinesNameAccountBalanceAndCheck)
{
    const auto note = note_of({entry("408000", "500,00", "0,00", "Fournisseurs FNP"),
                               entry("471000", "10,00", "0,00", "Attente"),
                               entry("487000", "80,00", "0,00", "PCA"),
                               entry("511000", "90,00", "0,00", "Valeurs")});
    // Index 2 follows the two fixed lines of the cycle. With no supplier in debit beside it,
    // account 408000 gets a line of its own rather than a total over the cycle.
    EXPECT_EQ(cycle(note, "C")[2], "Compte 408000 - Fournisseurs FNP : 500 € (FNP débiteurs)");
    EXPECT_EQ(cycle(note, "A"), (Lines{"Compte 471000 - Attente : 10 € (Compte 471 non soldé)",
                                       "- Compte 471 à solder"}));
    // Accounts 487000 and 511000 are in debit too, yet no line of any cycle may name them.
    for (const NoteLine& l : note) {
        EXPECT_EQ(l.note.find("487000"), std::string::npos) << l.note;
        EXPECT_EQ(l.note.find("511000"), std::string::npos) << l.note;
    }
}

TEST(SynthesisNote, CustomerCreditsGiveTheirTotalFirstInCycleE)
{
    const auto note = note_of({aux("411000", "CLIENT", "500,00", "3000,00")});
    const auto e = cycle(note, "E");
    ASSERT_GE(e.size(), 2u);
    // 500 of debit less 3000 of credit is -2500. In this cycle the total comes before the fixed
    // lines, whereas in cycle C it comes after the first two.
    EXPECT_EQ(e[0], "- Total Clients créditeurs : -2.5k €");
    EXPECT_EQ(e[1], "- Aucun chiffre d'affaire");
}

TEST(SynthesisNote, LoansBlock)
{
    const Line opening = in_journal(entry("164000", "0,00", "50000,00"), "AN", "20230101");
    // Only in the opening journal: no yearly figures.
    EXPECT_EQ(cycle(note_of({opening, entry("601000", "1,00", "0,00")}), "B"),
              (Lines{"1. Banque", "- ERB OK ?",
                     "2. Emprunt :", "- Soldes Emprunts conformes aux échéanciers ?"}));
    // Repayments outside the opening journal; an entry without debit still
    // counts for its credit.
    Line no_debit = entry("164000", "", "5000,00");
    // The opening credit of 50000 stays out of the new loans: only the 5000 of the entry without a
    // debit counts.
    EXPECT_EQ(cycle(note_of({opening, entry("164000", "12000,00", "0,00"), no_debit}), "B"),
              (Lines{"1. Banque", "- ERB OK ?",
                     "2. Emprunt :", "- Soldes Emprunts conformes aux échéanciers ?",
                     "- Rembt annuel = 12k €", "- Nouveau crédit = 5k €"}));
    // An entry outside the opening journal is enough for both yearly lines, so a year without new
    // loans states 0 € instead of leaving the line out.
    EXPECT_EQ(cycle(note_of({entry("164000", "12000,00", "0,00")}), "B").back(),
              "- Nouveau crédit = 0 €");
}

TEST(SynthesisNote, FixedAssetsBlock)
{
    // Depreciation accounts only: no investment, no charge.
    EXPECT_EQ(cycle(note_of({entry("281540", "0,00", "400,00")}), "G"),
              (Lines{"- Cohérence Compta / Immo OK ?", "- Pas d'investissement cette année",
                     "- Pas de dotations cette année",
                     "- Revue Entretien pour affectation Charges / Immos : OK RAS ou mention "
                     "spécifique"}));
    // Opening entries of 21 do not count as investments.
    const auto g =
        cycle(note_of({in_journal(entry("215400", "9000,00", "0,00"), "AN", "20230101"),
                       entry("215400", "8000,00", "0,00"), entry("205000", "2500,00", "0,00"),
                       entry("681100", "1600,00", "0,00")}),
              "G");
    // 8000 on 215400 and 2500 on 205000 make 10500; the 9000 brought forward in journal AN is left
    // out. The literal is cut after \x99 because the "a" that follows is a hex digit and would be
    // taken into the escape.
    EXPECT_EQ(g[1], "- Montant des Investissements de l\xE2\x80\x99"
                    "année = 10.5k €");
    EXPECT_EQ(g[2], "- DAP totales = 1.6k €");
}

TEST(SynthesisNote, SignificantTotalsCarryTheMentionAboveTheirThreshold)
{
    const std::string mention = " (mentionner les plus importants car significatif)";
    struct Case {
        Line line;
        std::string cycle;
        std::string expected;
    };
    // The mention depends on the exact total and not on the rounded text: 1000,00 and 1000,01 both
    // show as 1k €, but only the second is above the threshold. FNP and CCA are held to 1000
    // euros, FAE and PCA to 10000. A CCA total of -5000 gets no mention, so its size alone is not
    // enough, and revenue has none even at 200000.
    const std::vector<Case> cases = {
        {entry("408000", "0,00", "1000,00"), "C", "- Total des FNP = 1k €"},
        {entry("408000", "0,00", "1000,01"), "C", "- Total des FNP = 1k €" + mention},
        {entry("486000", "1000,01", "0,00"), "C", "- Total des CCA = 1k €" + mention},
        {entry("486000", "0,00", "5000,00"), "C", "- Total des CCA = -5k €"},
        {entry("418000", "10000,00", "0,00"), "E", "- Total des FAE = 10k €"},
        {entry("418000", "10000,50", "0,00"), "E", "- Total des FAE = 10k €" + mention},
        {entry("487000", "0,00", "10000,50"), "E", "- Total des PCA = 10k €" + mention},
        {entry("706000", "0,00", "200000,00"), "E", "- Chiffre d'affaire = 200k €"},
    };
    for (const Case& c : cases) {
        const auto lines = cycle(note_of({c.line}), c.cycle);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.expected), lines.end())
            << c.line.compte << " " << c.expected;
    }
}

// Each account's own sum fits 64 bits (the import checks it), but a total over several accounts
// may not: the note carries its totals and differences wide, sign and size as they are.
TEST(SynthesisNote, TotalsOverSeveralAccountsPastSixtyFourBits)
{
    const std::string mention = " (mentionner les plus importants car significatif)";
    // One amount with cents makes the whole file count in cents. An account of ten entries of
    // 6E+15 € holds 6E+18 units; two such accounts hold more than 64 bits do.
    const Line cents = entry("601000", "1,01", "0,00");
    const auto two_accounts = [&](const std::string& first, const std::string& second,
                                  bool credit) {
        std::vector<Line> lines = {cents};
        for (const std::string& account : {first, second})
            for (int k = 0; k < 10; ++k)
                lines.push_back(credit ? entry(account, "0,00", "6000000000000000,00")
                                       : entry(account, "6000000000000000,00", "0,00"));
        return lines;
    };
    // Built with aux rather than two_accounts, as supplier entries need a third party; each
    // account has its own, named after it.
    std::vector<Line> suppliers = {cents};
    for (const std::string account : {"401100", "401200"})
        for (int k = 0; k < 10; ++k)
            suppliers.push_back(aux(account, "F" + account, "6000000000000000,00", "0,00"));
    // 2^59 units: sixteen of them make exactly 2^63, whose negation no 64-bit integer holds.
    const std::string share = "5764607523034234,88";
    // Sixteen accounts, from prefix 10 to prefix 25, hold one entry each, so no single account
    // nears the limit. Together they make 9223372036854775808 units, one more than the largest
    // 64-bit integer, which is 92233720368547758.08 euros and shows as 92233720368.5m €.
    const auto sixteen = [&](const std::string& prefix, bool credit) {
        std::vector<Line> lines = {cents};
        for (int k = 10; k < 26; ++k)
            lines.push_back(credit ? entry(prefix + std::to_string(k), "0,00", share)
                                   : entry(prefix + std::to_string(k), share, "0,00"));
        return lines;
    };
    // Takes the lines by value, so the list passed in is left as it was.
    const auto with = [](std::vector<Line> lines, const Line& more) {
        lines.push_back(more);
        return lines;
    };
    struct Case {
        std::string name;
        std::vector<Line> lines;
        std::string cycle;
        std::string expected;
    };
    // The first four cases pass 64 bits by a wide margin: 20 entries of 6E+15 euros are 1.2E+17
    // euros, or 1.2E+19 units. The others stop exactly at 2^63, on the credit side for some and on
    // the debit side for others, as the two directions of subtraction meet the limit differently.
    // The stock change also needs an entry on a stock account, 355000, as in the stock test below.
    const std::vector<Case> cases = {
        {"revenue", two_accounts("706000", "707000", true), "E",
         "- Chiffre d'affaire = 120000000000m €"},
        {"suppliers in debit", suppliers, "C", "- Total Fournisseurs débiteurs : 120000000000m €"},
        {"loan repayments", two_accounts("164100", "164200", false), "B",
         "- Rembt annuel = 120000000000m €"},
        {"new loans", two_accounts("164100", "164200", true), "B",
         "- Nouveau crédit = 120000000000m €"},
        {"accrued invoices of 2^63 units", sixteen("4080", true), "C",
         "- Total des FNP = 92233720368.5m €" + mention},
        {"deferred revenue of 2^63 units", sixteen("4870", true), "E",
         "- Total des PCA = 92233720368.5m €" + mention},
        {"revenue of 2^63 units", sixteen("7060", true), "E",
         "- Chiffre d'affaire = 92233720368.5m €"},
        {"stock change of 2^63 units", with(sixteen("6030", true), entry("355000", "1,00", "0,00")),
         "F", "- Variation des stocks = 92233720368.5m €"},
        {"accrued income of 2^63 units", sixteen("4180", false), "E",
         "- Total des FAE = 92233720368.5m €" + mention},
        {"investments of 2^63 units", sixteen("2150", false), "G",
         "- Montant des Investissements de l\xE2\x80\x99"
         "année = 92233720368.5m €"},
    };
    for (const Case& c : cases) {
        // Puts the case's name on a failure, which the loop would otherwise hide.
        SCOPED_TRACE(c.name);
        const auto lines = cycle(note_of(c.lines), c.cycle);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.expected), lines.end())
            << ::testing::PrintToString(lines);
    }
}

TEST(SynthesisNote, AnEntryMissingAnAmountDoesNotCountInAPerEntryTotal)
{
    const auto c =
        cycle(note_of({entry("408000", "", "300,00"), entry("408000", "0,00", "50,00")}), "C");
    // The first entry has no debit, so its balance is unknown and its credit of 300 is left out,
    // leaving 50. The loans block differs: it adds up credits on their own and keeps such an
    // entry.
    EXPECT_EQ(c[2], "- Total des FNP = 50 €");
}

TEST(SynthesisNote, StocksAndPayrollBlocksOnlyWhenTheirAccountsExist)
{
    EXPECT_TRUE(cycle(note_of({entry("601000", "1,00", "0,00")}), "F").empty());
    EXPECT_TRUE(cycle(note_of({entry("601000", "1,00", "0,00")}), "H").empty());
    // Stock without an account 603 gives the warning alone; the line asking for the client's
    // document comes only once a variation exists.
    EXPECT_EQ(cycle(note_of({entry("355000", "3000,00", "0,00")}), "F"),
              (Lines{"- Présence de stock mais absence de variation. A vérifier"}));
    // The variation counts credit less debit, so a debit of 3000 on 603000 reads as -3k €.
    EXPECT_EQ(
        cycle(note_of({entry("355000", "3000,00", "0,00"), entry("603000", "3000,00", "0,00")}),
              "F"),
        (Lines{"- OK Doc client justifiant ?", "- Variation des stocks = -3k €"}));
    EXPECT_EQ(cycle(note_of({entry("641000", "20000,00", "0,00")}), "H").size(), 6u);
}

TEST(SynthesisNote, WithoutEntryTableOnlyFixedAndAnomalyLines)
{
    const auto note =
        note_of({entry("471000", "10,00", "0,00", "Attente"), entry("164000", "12000,00", "0,00"),
                 entry("641000", "20000,00", "0,00")},
                false);
    EXPECT_EQ(cycle(note, "A").size(), 2u);
    // The anomaly line comes from the review and stays, but the "2. Emprunt" heading and what
    // follows it need the entry table. "Libelle" is the label the fixture gives an entry built
    // without one.
    EXPECT_EQ(cycle(note, "B"),
              (Lines{"1. Banque", "- ERB OK ?",
                     "Compte 164000 - Libelle : 12k € (Compte emprunt débiteur)"}));
    // Cycle E loses even the lines that hold no figure, and H stays empty although the payroll
    // account 641000 has an entry.
    EXPECT_TRUE(cycle(note, "E").empty());
    EXPECT_TRUE(cycle(note, "G").empty());
    EXPECT_TRUE(cycle(note, "H").empty());
    // 13 fixed lines, 3 anomaly lines, 11 separators.
    EXPECT_EQ(note.size(), 27u);
}

} // namespace
