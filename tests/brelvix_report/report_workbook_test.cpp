/*
 * Runs complete reviews of small ledgers and checks both the saved workbook and the way it is
 * saved. The first tests read the file back as JSON and compare values, styles and stored widths
 * sheet by sheet. The later ones put obstacles in the way, such as locks, links, a full disk or
 * too many rows, and check the returned path or the message, the bytes of an earlier report and
 * the names left in the folder. `Review` holds the temporary folder, the recording platform and
 * the fake clock, whose time makes the time-stamped names predictable.
 */
#include "brelvix/excel_exporter.h"

#include "brelvix/fec_fixture.h"
#include "brelvix/package_check.h"
#include "company_year.h"
#include "core/clock.h"
#include "platform/recording_platform.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace brelvix;
using namespace brelvix_test;
using namespace brelvix_report_test;
using nlohmann::json;

// The format of amounts in the anomaly balances, the 471 ledger and the new fixed assets. The
// vigilance table of the summary has a shorter one, and the third parties' ledger has none.
const std::string kEuro = "_-#,##0.00€_-;-#,##0.00€_-;_-* \"-\"??_-;_-@_-";
const std::string kThin = "thin/thin/thin/thin";

// A review run in a working folder of its own, opened through the recording
// platform.
struct Review {
    // Must stay declared before `fec`: members are initialised in the order of declaration, and
    // the initialiser of `fec` writes its file into this folder.
    TempDir dir;
    platform::RecordingPlatform platform;
    core::FakeClock clock; // 2026-01-05 09:00
    std::string fec;

    explicit Review(const std::vector<Line>& lines) : fec(dir.write("fec.txt", fec_text(lines))) {}
    // The seams lead to this object's own platform, which is how a test can read the recorded
    // calls after the run. The `Review` must outlive them.
    ReportSeams seams() { return ReportSeams{platform, clock, dir.path()}; }
    std::filesystem::path run() { return analyser_fec(fec, seams()); }
    // The path used when nothing stands in the way. Locks, folders and links that cannot be
    // followed lead to a time-stamped name in the same folder instead.
    std::filesystem::path report() const { return dir.path() / "export" / "export_anomalies.xlsx"; }
};

// Gives a shared empty object for a cell that is not in the file, so `value` reads it as empty. On
// a const json, operator[] must not be given an absent key, hence the contains() test; the sheet
// itself has to exist.
const json& cell(const json& wb, const std::string& sheet, const std::string& ref)
{
    static const json none = json::object();
    const json& cells = wb["detail"][sheet]["cells"];
    return cells.contains(ref) ? cells[ref] : none;
}

// A cell that is absent and one that has just a style both give "<empty>". Strings come without
// quotes and other values as JSON, so the number 3000 reads "3000" and a boolean "true". Tests
// that care about the type look at "t" as well.
std::string value(const json& wb, const std::string& sheet, const std::string& ref)
{
    const json& c = cell(wb, sheet, ref);
    if (!c.contains("v"))
        return "<empty>";
    return c["v"].is_string() ? c["v"].get<std::string>() : c["v"].dump();
}

// The column names written from column A in `row`.
void expect_names(const json& wb, const std::string& sheet, int row,
                  const std::vector<std::string>& names)
{
    // The index counts from 0 and the columns from 1, so names[2] with row 2 is looked for in C2.
    for (size_t c = 0; c < names.size(); ++c) {
        const std::string ref = column_letter(static_cast<int>(c) + 1) + std::to_string(row);
        EXPECT_EQ(value(wb, sheet, ref), names[c]) << sheet << " " << ref;
        EXPECT_EQ(cell(wb, sheet, ref)["bold"], true) << sheet << " " << ref;
        EXPECT_EQ(cell(wb, sheet, ref)["border"], kThin) << sheet << " " << ref;
    }
}

// Gives -1 when the file stores no width for the column, a value that no stored width can be
// mistaken for.
double width(const json& wb, const std::string& sheet, const std::string& column)
{
    const json& w = wb["detail"][sheet]["widths"];
    return w.contains(column) ? w[column].get<double>() : -1;
}

TEST(ReportWorkbook, CompanyYearSheetsInOrderWithTheirCells)
{
    Review review(company_year());
    const std::filesystem::path path = review.run();
    EXPECT_EQ(path, review.report());
    const auto opened = review.platform.calls_of(platform::CallKind::OpenPath);
    ASSERT_EQ(opened.size(), 1u);
    // The opener must receive the very path that was returned, as its only argument.
    EXPECT_EQ(opened[0].arguments, std::vector<std::string>{review.report().string()});

    const json wb = read_workbook(path);
    ASSERT_TRUE(wb.contains("sheets"));
    // The first three sheets are in every report. The last three are here because this company has
    // third-party anomalies, a 471 balance and new fixed assets; a review without them stops at
    // three.
    EXPECT_EQ(wb["sheets"],
              json({"Notes synthèse", "Résumé Anomalies", "Balance Anomalies", "Grand Livre Tiers",
                    "Grand Livre 471", "Nouvelles Immobilisations"}));
    EXPECT_EQ(wb["active"], "Notes synthèse");
}

TEST(ReportWorkbook, SummarySheetCountsVigilanceAndBank)
{
    Review review(company_year());
    const json wb = read_workbook(review.run());
    const std::string s = "Résumé Anomalies";
    const std::vector<std::pair<std::string, std::string>> counts = {
        {"Fournisseurs débiteurs", "2"},
        {"FNP débiteurs", "1"},
        {"Clients créditeurs", "1"},
        {"Compte 471 non soldé", "1"},
        {"Compte 512 créditeur", "1"}};
    // The counts start at row 1 without column names, in the order of the list, so the label at
    // index 4 is in A5.
    for (size_t i = 0; i < counts.size(); ++i) {
        const std::string row = std::to_string(i + 1);
        EXPECT_EQ(value(wb, s, "A" + row), counts[i].first);
        EXPECT_EQ(value(wb, s, "B" + row), counts[i].second);
        EXPECT_EQ(cell(wb, s, "B" + row)["h"], "center");
        EXPECT_EQ(cell(wb, s, "A" + row)["border"], kThin);
    }
    // Five counts: vigilance title two rows below, its table a row further.
    EXPECT_EQ(value(wb, s, "A8"), "Points de Vigilance");
    EXPECT_EQ(cell(wb, s, "A8")["bold"], true);
    EXPECT_EQ(cell(wb, s, "A8")["size"], 14.0);
    EXPECT_EQ(value(wb, s, "A10"), "CompteNum");
    EXPECT_EQ(value(wb, s, "C10"), "Solde");
    EXPECT_EQ(cell(wb, s, "C10")["bold"], true);
    EXPECT_EQ(cell(wb, s, "C10")["fmt"], "_-#,##0.00€_-");
    EXPECT_EQ(value(wb, s, "A11"), "355000");
    EXPECT_EQ(cell(wb, s, "A11")["t"], "s") << "account numbers are text";
    EXPECT_EQ(value(wb, s, "C11"), "3000");
    EXPECT_EQ(cell(wb, s, "C11")["fmt"], "_-#,##0.00€_-");
    EXPECT_EQ(value(wb, s, "B12"), "Ventes");
    EXPECT_EQ(value(wb, s, "C12"), "-200000");
    // Bank section one blank row below the vigilance table.
    EXPECT_EQ(value(wb, s, "A14"), "Rapport avancement banque");
    EXPECT_EQ(cell(wb, s, "A14")["size"], 14.0);
    EXPECT_EQ(value(wb, s, "C16"), "DerniereDate");
    EXPECT_EQ(value(wb, s, "A17"), "512000");
    EXPECT_EQ(value(wb, s, "C17"), "2023-06-20T00:00:00");
    EXPECT_EQ(cell(wb, s, "C17")["fmt"], "DD/MM/YY");
    EXPECT_EQ(value(wb, s, "B18"), "Banque 2");
    EXPECT_EQ(value(wb, s, "C18"), "2023-07-05T00:00:00");
    // The second bank account is the last row; no blank row is added or bordered after it.
    EXPECT_EQ(wb["detail"][s]["max_row"], 18);
    // The whole rectangle is bordered, blank rows included.
    EXPECT_EQ(cell(wb, s, "C6")["border"], kThin);
    EXPECT_EQ(cell(wb, s, "B1")["border"], kThin);
    // Widths from row 1 with factor 1.3.
    EXPECT_DOUBLE_EQ(width(wb, s, "A"), stored_width((25 + 2) * 1.3)); // the bank title
    EXPECT_DOUBLE_EQ(width(wb, s, "B"), stored_width((9 + 2) * 1.3));  // "CompteLib"
    // The date is measured as "2023-06-20 00:00:00", although it is shown as DD/MM/YY: (19 + 2) *
    // 1.3 = 27.3 before the conversion to a stored width.
    EXPECT_DOUBLE_EQ(width(wb, s, "C"), stored_width((19 + 2) * 1.3)); // a date's full text
}

TEST(ReportWorkbook, SynthesisNoteLinesPerCycle)
{
    Review review(company_year());
    const json wb = read_workbook(review.run());
    const std::string s = "Notes synthèse";
    EXPECT_EQ(value(wb, s, "A1"), "Cycle");
    EXPECT_EQ(value(wb, s, "B1"), "Note");
    EXPECT_EQ(cell(wb, s, "A1")["bold"], true);
    std::map<std::string, std::vector<std::string>> cycles;
    const int last = wb["detail"][s]["max_row"];
    int separators = 0;
    for (int r = 2; r <= last; ++r) {
        const std::string row = std::to_string(r);
        EXPECT_EQ(cell(wb, s, "A" + row)["border"], kThin) << row;
        EXPECT_EQ(cell(wb, s, "B" + row)["border"], kThin) << row;
        // Each note line repeats its cycle in column A, so an empty A marks a separator, and its B
        // must then be empty too. A note without its cycle would fail here instead of being
        // counted as a separator.
        if (value(wb, s, "A" + row) == "<empty>") {
            EXPECT_EQ(value(wb, s, "B" + row), "<empty>");
            ++separators;
            continue;
        }
        // Cycle names begin with their letter, as "A – Régularité formelle" does, so the first
        // byte is enough as a key. Lines are kept in sheet order, which the comparisons below rely
        // on.
        cycles[value(wb, s, "A" + row).substr(0, 1)].push_back(value(wb, s, "B" + row));
    }
    // One blank row for each of the eleven cycles A to K. Since cycle A already starts at row 2,
    // the blank row follows its cycle, and the last cycle has one too.
    EXPECT_EQ(separators, 11);
    EXPECT_EQ(value(wb, s, "A2"), "A – Régularité formelle");
    using Lines = std::vector<std::string>;
    // Anomalies found in the accounts come before the standing reminders of the cycle. Amounts
    // below a thousand are written out, as 700 € here, and larger ones are shortened with their
    // sign, as in "-2.5k €" for -2500 under cycle E.
    EXPECT_EQ(cycles["A"], (Lines{"Compte 471000 - Compte d'attente : 700 € (Compte 471 non soldé)",
                                  "- Compte 471 à solder"}));
    EXPECT_EQ(cycles["B"], (Lines{"1. Banque", "- ERB OK ?",
                                  "Compte 512100 - Banque 2 : -500 € (Compte 512 créditeur)",
                                  "2. Emprunt :", "- Soldes Emprunts conformes aux échéanciers ?",
                                  "- Rembt annuel = 12k €", "- Nouveau crédit = 0 €"}));
    EXPECT_EQ(cycles["C"],
              (Lines{"- Comptes pointés et justifiés ?", "- Fact anciennes : Total",
                     "- Total Fournisseurs débiteurs : 2k €", "- Total des FNP = -500 €",
                     "- Total des CCA = 1k € (mentionner les plus importants car significatif)"}));
    EXPECT_EQ(cycles["D"].size(), 2u);
    EXPECT_EQ(cycles["E"],
              (Lines{"- Total Clients créditeurs : -2.5k €", "- Chiffre d'affaire = 200k €",
                     "- Aucune FAE passée", "- Aucun PCA passé",
                     "- Evolution du CA et explications", "- Evolution de la marge et explications",
                     "- Comptes pointés et justifiés", "- Fact anciennes : Total"}));
    EXPECT_EQ(cycles["F"],
              (Lines{"- OK Doc client justifiant ?", "- Variation des stocks = -3k €"}));
    const std::string review_line =
        "- Revue Entretien pour affectation Charges / Immos : OK RAS ou mention spécifique";
    EXPECT_EQ(cycles["G"], (Lines{"- Cohérence Compta / Immo OK ?",
                                  "- Montant des Investissements de l’année = 8k €",
                                  "- DAP totales = 1.6k €", review_line}));
    EXPECT_EQ(cycles["H"].size(), 6u);
    EXPECT_EQ(cycles["I"].size(), 3u);
    EXPECT_EQ(cycles["J"].size(), 3u);
    EXPECT_EQ(cycles["K"], (Lines{"- Comptes 467 justifié ?"}));
    // This sheet uses the factor 1.5 where the others use 1.3: (26 + 2) * 1.5 = 42. Lengths are in
    // characters, which is why the review line goes through char_count: its accented letters take
    // two bytes each.
    EXPECT_DOUBLE_EQ(width(wb, s, "A"),
                     stored_width((26 + 2) * 1.5)); // "J – Capitaux et provisions"
    EXPECT_DOUBLE_EQ(width(wb, s, "B"), stored_width((char_count(review_line) + 2) * 1.5));
}

TEST(ReportWorkbook, AnomalyBalancesWithEuroAmountsFromTheFirstRow)
{
    Review review(company_year());
    const json wb = read_workbook(review.run());
    const std::string s = "Balance Anomalies";
    // This sheet has no title, so its names are in row 1 and its first anomaly in row 2. The
    // ledgers of suspense and fixed assets start one row lower.
    expect_names(wb, s, 1,
                 {"CompteNum", "CompteLib", "CompAuxLib", "Debit", "Credit", "Solde", "IsAnomaly",
                  "type_compte", "Category"});
    EXPECT_EQ(cell(wb, s, "A1")["va"], "center") << "centred columns include the heading";
    EXPECT_EQ(cell(wb, s, "B1")["va"], "top");
    EXPECT_EQ(value(wb, s, "C2"), "FOURN X");
    EXPECT_EQ(value(wb, s, "F3"), "300");
    // Account 408000 in row 4 has no third party, so the cell has a border but no value.
    EXPECT_EQ(value(wb, s, "C4"), "<empty>");
    EXPECT_EQ(value(wb, s, "A4"), "408000");
    EXPECT_EQ(value(wb, s, "F5"), "-2500");
    EXPECT_EQ(value(wb, s, "G5"), "true");
    EXPECT_EQ(value(wb, s, "H7"), "Compte 512 créditeur");
    // One row of names and six anomalies: two suppliers and one each of the four other kinds
    // counted in the summary.
    EXPECT_EQ(wb["detail"][s]["max_row"], 7);
    for (int r = 2; r <= 7; ++r)
        for (const char* col : {"D", "E", "F"}) {
            const std::string ref = col + std::to_string(r);
            EXPECT_EQ(cell(wb, s, ref)["fmt"], kEuro) << ref;
            EXPECT_EQ(cell(wb, s, ref)["h"], "center") << ref;
        }
    EXPECT_FALSE(cell(wb, s, "G2").contains("fmt"));
    EXPECT_EQ(cell(wb, s, "C4")["border"], kThin);
    // Widths from row 2: the amounts' plain text, not the heading.
    EXPECT_DOUBLE_EQ(width(wb, s, "A"), stored_width((6 + 2) * 1.3));
    EXPECT_DOUBLE_EQ(width(wb, s, "G"), stored_width((4 + 2) * 1.3)); // True
}

TEST(ReportWorkbook, WithoutSupplierAnomalyTheEuroFormatStillFollowsTheAmounts)
{
    // No CompAuxLib column: Debit, Credit and Solde are C, D and E.
    const ReviewResult r =
        analyser_table(import_lines({entry("408000", "500,00", "0,00", "FNP")}), "fec.txt");
    // The workbook is examined in memory, before any file is written, so formats are compared as
    // `NumFormat` values and not as the strings a reader gives back.
    ReportWorkbook wb = write_to_excel(r);
    Sheet& s = *wb.sheet("Balance Anomalies");
    // Fixes the shifted layout first. If Debit were still in D, the loop below would check the
    // wrong columns, so the test stops here.
    ASSERT_EQ(plain_text(*s.find(1, 3)), "Debit");
    for (int c = 3; c <= 5; ++c)
        EXPECT_EQ(s.find(2, c)->style.format, NumFormat::Euro) << c;
    EXPECT_EQ(plain_text(*s.find(1, 6)), "IsAnomaly");
    EXPECT_EQ(s.find(2, 6)->style.format, NumFormat::General);
    EXPECT_EQ(s.find(1, 3)->style.format, NumFormat::General) << "the heading stays text";
}

TEST(ReportWorkbook, ATextLongerThanACellHoldsIsCut)
{
    std::vector<Line> lines = company_year();
    // The index ties this test to the order of the lines in company_year(): inserting a line
    // before this one would lengthen another entry's text.
    lines[13].ecriture_lib = std::string(40000, 'x'); // the 471 entry
    Review review(lines);
    const json wb = read_workbook(review.run());
    // Of the 40000 characters, the 32767 that an Excel cell can hold remain. Row 3 is the first
    // entry, below the title and the column names.
    EXPECT_EQ(value(wb, "Grand Livre 471", "F3"), std::string(32767, 'x'));
}

TEST(ReportWorkbook, ThirdPartyLedgerGroupedWithEverySubtotal)
{
    Review review(company_year());
    const json wb = read_workbook(review.run());
    const std::string s = "Grand Livre Tiers";
    expect_names(wb, s, 1,
                 {"JournalCode", "EcritureDate", "CompAuxNum", "EcritureLib", "Debit", "Credit",
                  "type_compte", "Category"});
    // CLIENT B takes rows 2 to 5: heading, two entries, subtotal, with a balance of 1000 - 3500 =
    // -2500. FOURN X takes rows 6 to 8, and FOURN Y rows 9 to 12 with 500 - 200 = 300. No blank
    // row separates the groups.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"C2", "CLIENT B"},
        {"B3", "2023-02-01T00:00:00"},
        {"C3", "ACLIENT B"},
        {"E3", "1000"},
        {"F4", "3500"},
        {"D5", "TOTAL CLIENT B"},
        {"E5", "1000"},
        {"F5", "3500"},
        {"G5", "-2500"},
        {"C6", "FOURN X"},
        {"E7", "1200"},
        {"D8", "TOTAL FOURN X"},
        {"G8", "1200"},
        {"C9", "FOURN Y"},
        {"D10", "Avoir n°1"},
        {"D11", "=SUM(A1:A2)"},
        {"D12", "TOTAL FOURN Y"},
        {"E12", "500"},
        {"F12", "200"},
        {"G12", "300"},
        {"G7", "Fournisseurs débiteurs"},
    };
    for (const auto& [ref, text] : expected)
        EXPECT_EQ(value(wb, s, ref), text) << ref;
    EXPECT_EQ(wb["detail"][s]["max_row"], 12) << "the last third party is totalled too";
    EXPECT_EQ(cell(wb, s, "D11")["t"], "s") << "a label like a formula stays text";
    // Dates keep their time part in this ledger, unlike the DD/MM/YY of the other sheets.
    EXPECT_EQ(cell(wb, s, "B3")["fmt"], "YYYY-MM-DD HH:MM:SS");
    for (const char* ref : {"C2", "C6", "C9"}) {
        EXPECT_EQ(cell(wb, s, ref)["bold"], true);
        EXPECT_EQ(cell(wb, s, ref)["size"], 12.0);
        EXPECT_EQ(cell(wb, s, ref)["color"], "FF0B53C7");
        EXPECT_EQ(cell(wb, s, ref)["u"], "single");
        EXPECT_EQ(cell(wb, s, ref)["h"], "left");
        EXPECT_EQ(cell(wb, s, ref)["va"], "center");
    }
    EXPECT_EQ(cell(wb, s, "D12")["bold"], true);
    EXPECT_EQ(cell(wb, s, "D12")["h"], "left");
    EXPECT_EQ(cell(wb, s, "E12")["size"], 12.0);
    EXPECT_EQ(cell(wb, s, "E12")["h"], "center");
    // The entries of this ledger stay plain, without border or number format; just the headings
    // and subtotals are styled.
    EXPECT_FALSE(cell(wb, s, "E3").contains("border"));
    EXPECT_FALSE(cell(wb, s, "E3").contains("fmt"));
    // Widths from row 1, factor 1.3.
    EXPECT_DOUBLE_EQ(width(wb, s, "B"), stored_width((19 + 2) * 1.3));
    // "Fournisseurs débiteurs" has 22 characters and is the longest text in the column, balances
    // included.
    EXPECT_DOUBLE_EQ(width(wb, s, "G"), stored_width((22 + 2) * 1.3));
}

TEST(ReportWorkbook, ThirdPartySubtotalsAreExactAndTheirColumnNoWiderThanTheirText)
{
    // Two entries of one third party take rows 2 to 5, so the subtotal is in row 5. In binary,
    // 0.10 + 0.20 gives 0.30000000000000004, 19 characters, which would have widened the column.
    Review review(
        {aux("401000", "FOURN X", "0,10", "0,00"), aux("401000", "FOURN X", "0,20", "0,00")});
    const json wb = read_workbook(review.run());
    const std::string s = "Grand Livre Tiers";
    EXPECT_EQ(value(wb, s, "D5"), "TOTAL FOURN X");
    EXPECT_EQ(value(wb, s, "E5"), "0.3");
    EXPECT_EQ(value(wb, s, "G5"), "0.3");
    EXPECT_DOUBLE_EQ(width(wb, s, "E"), stored_width((5 + 2) * 1.3))
        << "\"Debit\", not 0.30000000000000004";
}

// Amounts past 2^53 units, on the lines and in the subtotals, are the doubles nearest to their
// exact decimal values, as the FEC's decimal text reads.
TEST(ReportWorkbook, AmountsPastTwoToThe53UnitsAreTheirNearestDoubles)
{
    // In hundredths, FOURN X sums to 5,000,000,000,000,000 + 4,999,999,999,999,999 =
    // 9,999,999,999,999,999, past 2^53 = 9,007,199,254,740,992, above which a double no longer
    // holds every whole number. The first amount of FOURN Y is past it on its own.
    Review review({aux("401000", "FOURN X", "50000000000000,00", "0,00"),
                   aux("401000", "FOURN X", "49999999999999,99", "0,00"),
                   aux("401000", "FOURN Y", "123456789012345,67", "0,00"),
                   aux("401000", "FOURN Y", "0,00", "0,01")});
    const json wb = read_workbook(review.run());
    const std::string s = "Grand Livre Tiers";
    ASSERT_EQ(value(wb, s, "D5"), "TOTAL FOURN X");
    ASSERT_EQ(value(wb, s, "D9"), "TOTAL FOURN Y");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"E4", "49999999999999.99"},  {"E5", "99999999999999.99"},  {"G5", "99999999999999.99"},
        {"E7", "123456789012345.67"}, {"E9", "123456789012345.67"}, {"G9", "123456789012345.66"},
    };
    for (const auto& [ref, decimal] : expected) {
        ASSERT_TRUE(cell(wb, s, ref)["v"].is_number()) << ref << " " << value(wb, s, ref);
        // Compared as doubles and without tolerance: the cell has to be the very double that
        // reading the decimal text gives. In G9 this is 123456789012345.67 - 0.01.
        EXPECT_EQ(cell(wb, s, ref)["v"].get<double>(), std::strtod(decimal.c_str(), nullptr))
            << ref << " " << value(wb, s, ref) << " for " << decimal;
    }
}

TEST(ReportWorkbook, LedgersOfSuspenseAndNewFixedAssets)
{
    Review review(company_year());
    const json wb = read_workbook(review.run());
    for (const std::string s : {"Grand Livre 471", "Nouvelles Immobilisations"}) {
        // The title shows the path as it was given to the review, which here is in the temporary
        // folder and so differs from run to run.
        EXPECT_EQ(value(wb, s, "A1"), "Résultats de l'analyse du fichier " + review.fec);
        const json& title = cell(wb, s, "A1");
        EXPECT_EQ(title["bold"], true);
        EXPECT_EQ(title["u"], "single");
        EXPECT_EQ(title["color"], "FF264468");
        EXPECT_EQ(title["size"], 13.0);
        EXPECT_EQ(title["h"], "center");
        EXPECT_FALSE(title.contains("border"));
        expect_names(wb, s, 2,
                     {"JournalCode", "JournalLib", "EcritureDate", "CompteNum", "CompteLib",
                      "EcritureLib", "Debit", "Credit"});
        // The free text of the entry, column F, is not among the centred columns, so its heading
        // stays at the top while its neighbour G is centred.
        EXPECT_EQ(cell(wb, s, "F2")["va"], "top") << "F keeps the heading's alignment";
        EXPECT_EQ(cell(wb, s, "G2")["va"], "center");
        EXPECT_EQ(cell(wb, s, "C3")["fmt"], "DD/MM/YY");
        EXPECT_EQ(cell(wb, s, "G3")["fmt"], kEuro);
        EXPECT_EQ(cell(wb, s, "H3")["fmt"], kEuro);
        EXPECT_EQ(cell(wb, s, "H3")["border"], kThin);
        EXPECT_FALSE(cell(wb, s, "F3").contains("h"));
        // The title, the column names and the single entry that each of these ledgers has for this
        // company.
        EXPECT_EQ(wb["detail"][s]["max_row"], 3);
        // Measured from row 2: "JournalCode" with its 11 characters decides. The title in row 1
        // holds a whole path and would stretch column A far beyond its content.
        EXPECT_DOUBLE_EQ(width(wb, s, "A"), stored_width((11 + 2) * 1.3));
        EXPECT_DOUBLE_EQ(width(wb, s, "C"), stored_width((19 + 2) * 1.3));
    }
    EXPECT_EQ(value(wb, "Grand Livre 471", "F3"), "#N/A");
    EXPECT_EQ(cell(wb, "Grand Livre 471", "F3")["t"], "s") << "an error-like text stays text";
    EXPECT_EQ(value(wb, "Grand Livre 471", "G3"), "700");
    EXPECT_EQ(value(wb, "Nouvelles Immobilisations", "E3"), "Matériel");
    EXPECT_EQ(value(wb, "Nouvelles Immobilisations", "C3"), "2023-04-05T00:00:00");
}

// Entry dates read as themselves in every spreadsheet: from March 1900 as dates, earlier ones,
// whose serials spreadsheets show as different days, as their text; never a day late.
TEST(ReportWorkbook, DatesOfEarly1900AndBeforeReadAsThemselves)
{
    // Excel gives 1 January 1900 the serial 1 and counts a 29 February 1900, which never existed,
    // as 60. From 1 March 1900, serial 61, its days agree with the true calendar, so this is the
    // first date in the list written as a date and not as text.
    const std::vector<std::pair<std::string, std::string>> dates = {
        {"19000101", "01/01/1900"},          {"19000115", "15/01/1900"}, {"19000228", "28/02/1900"},
        {"19000301", "1900-03-01T00:00:00"}, {"18991231", "31/12/1899"}, {"18500615", "15/06/1850"},
    };
    std::vector<Line> lines;
    std::vector<std::string> expected;
    for (const auto& [date, read] : dates) {
        Line line = in_journal(entry("471000", "1,00", "0,00"), "OD", date);
        line.ecriture_lib = "Attente " + date;
        lines.push_back(line);
        // The date is repeated in the entry's text, so each row can be matched with its own date
        // wherever it lands in the sheet.
        expected.push_back("Attente " + date + " " + read);
    }
    Review review(lines);
    const json wb = read_workbook(review.run());

    const std::string s = "Grand Livre 471";
    std::vector<std::string> shown;
    for (int row = 3; row < 3 + static_cast<int>(dates.size()); ++row) {
        const std::string r = std::to_string(row);
        const json& date = cell(wb, s, "C" + r);
        // The reader gives dates in ISO form with a "T" and the others as day/month/year. The type
        // of the cell must agree: "d" for a date, "s" for text.
        EXPECT_EQ(date["t"], value(wb, s, "C" + r).find('T') != std::string::npos ? "d" : "s")
            << value(wb, s, "C" + r);
        shown.push_back(value(wb, s, "F" + r) + " " + value(wb, s, "C" + r));
    }
    // Both lists are sorted because the order of the entries in the sheet is not what is checked
    // here.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

TEST(ReportWorkbook, WithoutCountsTheVigilanceAndBankTitlesMoveUp)
{
    Review review({entry("355000", "3000,00", "0,00", "Stocks"),
                   entry("512000", "100,00", "0,00", "Banque"),
                   entry("601000", "0,00", "0,00", "Achats")});
    const json wb = read_workbook(review.run());
    EXPECT_EQ(wb["sheets"], json({"Notes synthèse", "Résumé Anomalies", "Balance Anomalies"}));
    const std::string s = "Résumé Anomalies";
    EXPECT_EQ(value(wb, s, "A1"), "<empty>");
    EXPECT_EQ(cell(wb, s, "A1")["border"], kThin);
    // The title comes three rows after the number of counts: row 3 with none, row 8 with five.
    // What follows keeps its distances, so the bank title is in row 8 instead of 14.
    EXPECT_EQ(value(wb, s, "A3"), "Points de Vigilance");
    EXPECT_EQ(value(wb, s, "A5"), "CompteNum");
    EXPECT_EQ(value(wb, s, "A6"), "355000");
    EXPECT_EQ(value(wb, s, "A8"), "Rapport avancement banque");
    EXPECT_EQ(value(wb, s, "C10"), "DerniereDate");
    EXPECT_EQ(value(wb, s, "A11"), "512000");
    // The sheet is made even without anomalies. Its cells may have a style, but none has a value.
    for (const auto& [ref, c] : wb["detail"]["Balance Anomalies"]["cells"].items())
        EXPECT_FALSE(c.contains("v")) << ref;
}

TEST(ReportWorkbook, OnlyCountsKeepTheirOwnWidth)
{
    Review review({aux("401000", "FOURN X", "1200,00", "0,00")});
    const json wb = read_workbook(review.run());
    const std::string s = "Résumé Anomalies";
    EXPECT_EQ(value(wb, s, "A1"), "Fournisseurs débiteurs");
    EXPECT_EQ(wb["detail"][s]["max_row"], 1);
    // With neither a vigilance nor a bank table, the widths are not worked out from the texts: the
    // 22 characters of the label would have given (22 + 2) * 1.3 = 31.2.
    EXPECT_DOUBLE_EQ(width(wb, s, "A"), stored_width(28));
    EXPECT_DOUBLE_EQ(width(wb, s, "B"), -1) << "no width recomputed";
}

// Reads in binary, so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, so a report that has vanished fails a comparison with "earlier".
std::string file_bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sorted because a directory iterator gives no particular order. Names starting with a dot are
// included, which is how a leftover temporary file shows up.
std::vector<std::string> folder_names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReportFile, AnUnlockedEarlierReportIsReplaced)
{
    Review review(company_year());
    std::filesystem::create_directories(review.report().parent_path());
    std::ofstream(review.report()) << "earlier";
    review.run();
    // A workbook is a zip archive and these are its first two bytes, enough to tell it from the
    // text "earlier".
    EXPECT_EQ(file_bytes(review.report()).substr(0, 2), "PK");
    EXPECT_EQ(folder_names(review.report().parent_path()),
              std::vector<std::string>{"export_anomalies.xlsx"});
}

TEST(ReportFile, ALockedReportIsLeftAndATimeStampedOneWrittenAndOpened)
{
    Review review(company_year());
    const auto folder = review.report().parent_path();
    std::filesystem::create_directories(folder);
    std::ofstream(review.report()) << "earlier";
    // LibreOffice puts a file of this name beside a document it has open. Its presence alone
    // counts as a lock; the content is a plain word here.
    std::ofstream(folder / ".~lock.export_anomalies.xlsx#") << "lock";
    const auto path = review.run();
    // The suffix is the date and time of the fake clock, 2026-01-05 09:00:00.
    EXPECT_EQ(path, folder / "export_anomalies_20260105_090000.xlsx");
    EXPECT_EQ(file_bytes(review.report()), "earlier");
    const auto opened = review.platform.calls_of(platform::CallKind::OpenPath);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].arguments[0], path.string());
    EXPECT_EQ(read_workbook(path)["sheets"].size(), 6u);
}

TEST(ReportFile, AFolderInPlaceOfTheReportIsRefusedToo)
{
    Review review(company_year());
    // Makes a folder under the report's own name. A file cannot be renamed over a folder, so the
    // save has to turn to the time-stamped name and leave the folder in place.
    std::filesystem::create_directories(review.report());
    const auto path = review.run();
    EXPECT_EQ(path.filename(), "export_anomalies_20260105_090000.xlsx");
    EXPECT_TRUE(std::filesystem::is_directory(review.report()));
    EXPECT_EQ(folder_names(review.report().parent_path()),
              (std::vector<std::string>{"export_anomalies.xlsx",
                                        "export_anomalies_20260105_090000.xlsx"}));
}

TEST(ReportFile, AnExportFolderThatCannotBeMadeFailsBeforeAnythingIsWritten)
{
    Review review(company_year());
    // A plain file takes the name of the export folder, so the folder can be neither created nor
    // used.
    std::ofstream(review.dir.path() / "export") << "a file";
    const std::string error = error_of([&] { review.run(); });
    // Searching backwards from position 0 can match at the start alone, so this checks the
    // beginning of the message. The rest depends on the temporary folder.
    EXPECT_EQ(error.rfind("Impossible de créer le dossier ", 0), 0u) << error;
    EXPECT_TRUE(review.platform.calls_of(platform::CallKind::OpenPath).empty());
}

TEST(ReportFile, APathThatIsNoUtf8StillGivesAReadableTitle)
{
    Review review(company_year());
    ReviewResult r = brelvix::analyser_fec(review.fec);
    // The path is changed after the review has been made and serves just for the titles, so no
    // file has to exist there. The lone byte E9 is not valid UTF-8 and must come out as U+FFFD,
    // three bytes in the title.
    r.input_file_path = "/data/caf\xE9/fec.txt";
    const auto path = save_excel_with_summary_and_open(r, review.seams());
    EXPECT_EQ(value(read_workbook(path), "Grand Livre 471", "A1"),
              "Résultats de l'analyse du fichier /data/caf\xEF\xBF\xBD/fec.txt");
}

TEST(ReportFile, RefusedEverywhereFailsWithAFrenchMessageAfterBoundedAttempts)
{
    Review review(company_year());
    const auto folder = review.report().parent_path();
    std::filesystem::create_directories(folder);
    // Excel marks an open workbook with a file of this form. Both the usual name and the
    // time-stamped one are held, so no name is left to write to and the save has to give up.
    std::ofstream(folder / "~$export_anomalies.xlsx") << "lock";
    std::ofstream(folder / "~$export_anomalies_20260105_090000.xlsx") << "lock";
    const std::string error = error_of([&] { review.run(); });
    EXPECT_NE(error.find("Le rapport n'a pas pu être enregistré"), std::string::npos) << error;
    EXPECT_TRUE(review.platform.calls_of(platform::CallKind::OpenPath).empty());
    EXPECT_EQ(folder_names(folder),
              (std::vector<std::string>{"~$export_anomalies.xlsx",
                                        "~$export_anomalies_20260105_090000.xlsx"}));
}

TEST(ReportFile, ASheetBeyondTheRowLimitFailsBeforeAnythingIsWritten)
{
    Review review(company_year());
    std::filesystem::create_directories(review.report().parent_path());
    std::ofstream(review.report()) << "earlier";
    ReviewResult r = brelvix::analyser_fec(review.fec);
    // The title and the column names add two rows, so kMaxSheetRows - 1 entries make a sheet
    // exactly one row too long.
    r.details_471.assign(kMaxSheetRows - 1, r.details_471.front());
    const std::string error =
        error_of([&] { save_excel_with_summary_and_open(r, review.seams()); });
    EXPECT_NE(error.find("Grand Livre 471"), std::string::npos) << error;
    EXPECT_NE(error.find("1 048 576"), std::string::npos) << error;
    EXPECT_EQ(file_bytes(review.report()), "earlier");
    EXPECT_EQ(folder_names(review.report().parent_path()),
              std::vector<std::string>{"export_anomalies.xlsx"});
    EXPECT_TRUE(review.platform.calls_of(platform::CallKind::OpenPath).empty());
}

// The third-party ledger within the row limit as entries, beyond it once
// grouped: a subtotal and a heading after each third party, none after an
// entry without one (A, B, then an entry of no third party, over and over).
TEST(ReportFile, AThirdPartyLedgerBeyondTheRowLimitOnceGroupedIsRefused)
{
    Review review(company_year());
    std::filesystem::create_directories(review.report().parent_path());
    std::ofstream(review.report()) << "earlier";
    ReviewResult r = brelvix::analyser_fec(review.fec);
    const FecTable& df = r.df_data;
    // Picks two entries of different third parties and then one without any, which a comp_aux_num
    // of 0 marks. The order matters, because it decides where the grouping sees a change of key.
    std::vector<std::uint32_t> pattern;
    for (std::uint32_t i = 0; i < df.size() && pattern.size() < 2; ++i)
        if (df.comp_aux_num[i] != 0 &&
            (pattern.empty() || df.comp_aux_num[pattern[0]] != df.comp_aux_num[i]))
            pattern.push_back(i);
    for (std::uint32_t i = 0; i < df.size() && pattern.size() < 3; ++i)
        if (df.comp_aux_num[i] == 0)
            pattern.push_back(i);
    ASSERT_EQ(pattern.size(), 3u);
    // Taken before the clear() below, which destroys the element it is read from.
    const Check* check = r.df_transactions.front().check;
    r.df_transactions.clear();
    // In each round the key changes from A to B and from B to none, and both changes add a
    // subtotal and a heading. Going from no key back to A adds nothing. The 450,000 entries alone
    // would fit in the sheet.
    for (int k = 0; k < 150000; ++k)
        for (const std::uint32_t entry : pattern)
            r.df_transactions.push_back({entry, check});
    const std::string error =
        error_of([&] { save_excel_with_summary_and_open(r, review.seams()); });
    // 450,000 entries, 300,000 subtotals and 300,000 headings, the first
    // heading and the column names.
    EXPECT_EQ(error, "Le rapport n'a pas été écrit : la feuille \"Grand Livre Tiers\" compterait "
                     "1 050 002 lignes, au-delà des 1 048 576 lignes qu'une feuille Excel peut "
                     "contenir.");
    EXPECT_EQ(file_bytes(review.report()), "earlier");
    EXPECT_TRUE(review.platform.calls_of(platform::CallKind::OpenPath).empty());
}

TEST(ReportFile, AWriteFailingHalfwayLeavesTheEarlierReport)
{
    TempDir dir;
    const auto target = dir.path() / "export_anomalies.xlsx";
    std::ofstream(target) << "earlier";
    ReportWorkbook wb;
    wb.add_sheet("Notes synthèse").cell(1, 1) = Cell::of_text("written");
    // Excel does not allow brackets in a sheet name. The first sheet is acceptable, so the refusal
    // comes from the second, and nothing of the attempt may remain in the folder.
    wb.add_sheet("no [brackets] in a sheet name").cell(1, 1) = Cell::of_text("refused");
    EXPECT_NE(error_of([&] { save_report_file(wb, target); }), "");
    EXPECT_EQ(file_bytes(target), "earlier");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"export_anomalies.xlsx"});
}

TEST(ReportFile, AnOpenerFailureSaysWhereTheReportWasSaved)
{
    Review review(company_year());
    // The save succeeds and only the opening fails. The report is kept, and the message has to
    // give its path, since the exception takes the place of the returned one.
    review.platform.set_result(platform::CallKind::OpenPath,
                               platform::ActionResult::failure("xdg-open not found"));
    const std::string error = error_of([&] { review.run(); });
    EXPECT_EQ(error, "Le rapport a été enregistré dans " + review.report().string() +
                         " mais n'a pas pu être ouvert : xdg-open not found");
    EXPECT_TRUE(std::filesystem::exists(review.report()));
}

// A disk that fills up: flushing the new report fails with ENOSPC, as it does
// when the blocks of a written file are only found at that moment.
class FullDisk : public ReportDisk {
public:
    // The error number is the return value itself; errno is not involved. The descriptor is left
    // alone and nothing is flushed.
    int sync(int) const override { return ENOSPC; }
    std::uint64_t free_bytes(const std::filesystem::path&) const override { return 0; }
};

// Records whether each flush was of a file or a folder, and what the target
// held at that moment.
class RecordingDisk : public ReportDisk {
public:
    explicit RecordingDisk(std::filesystem::path target) : target_(std::move(target)) {}
    int sync(int fd) const override
    {
        // The keyword `struct` is needed because a function is also called stat. The braces clear
        // the fields before the call.
        struct stat st {};
        ::fstat(fd, &st);
        // Two bytes of the target tell the moments apart: "ea" while the earlier report is still
        // there, "PK" once the new one has its name.
        flushes.push_back(std::string(S_ISDIR(st.st_mode) ? "folder" : "file") + ":" +
                          file_bytes(target_).substr(0, 2));
        // The real flush still takes place, so recording does not change the outcome of the save.
        return ReportDisk::sync(fd);
    }
    // Mutable because sync() is const in the interface and yet has to record.
    mutable std::vector<std::string> flushes;

private:
    std::filesystem::path target_;
};

TEST(ReportFile, AFullDiskKeepsTheEarlierReportByteForByteAndSaysSo)
{
    Review review(company_year());
    const auto folder = review.report().parent_path();
    std::filesystem::create_directories(folder);
    std::ofstream(review.report()) << "earlier";
    FullDisk disk;
    ReportSeams seams = review.seams();
    // The seams hold a pointer, so the disk has to live until the review has ended.
    seams.disk = &disk;
    const std::string error = error_of([&] { analyser_fec(review.fec, seams); });
    // This message speaks of the disk being full, so ENOSPC has to travel from the flush up to the
    // text. No time-stamped name is tried, as the folder listing below confirms.
    EXPECT_EQ(error, "Le rapport n'a pas pu être enregistré dans " + review.report().string() +
                         " : disque plein. Aucun rapport existant n'a été modifié.");
    EXPECT_EQ(file_bytes(review.report()), "earlier");
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"export_anomalies.xlsx"});
    EXPECT_TRUE(review.platform.calls_of(platform::CallKind::OpenPath).empty());
}

// The library's own writes fail halfway (files may not grow past 4 KiB): the
// earlier report stays, the cause is named, nothing is left behind.
TEST(ReportFile, WritesFailingInsideTheLibraryNeverReplaceTheEarlierReport)
{
    Review review(company_year());
    const auto folder = review.report().parent_path();
    std::filesystem::create_directories(folder);
    std::ofstream(review.report()) << "earlier";
    // The review and the workbook are made before the limit is set, so that the save alone runs
    // under it.
    const ReviewResult r = brelvix::analyser_fec(review.fec);
    const ReportWorkbook wb = write_to_excel(r);

    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
    // an error the library can report. The former handler is kept to be put back.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
    // not raise it again, and every later test would be held to 4 KiB.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::string error = error_of([&] { save_report_file(wb, review.report()); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(error.rfind("Le rapport n'a pas pu être enregistré dans " + review.report().string() +
                              " : ",
                          0),
              0u)
        << error;
    // The user is to read a cause and not the name of the library that met it.
    EXPECT_EQ(error.find("xlsxwriter"), std::string::npos) << error;
    EXPECT_EQ(file_bytes(review.report()), "earlier");
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"export_anomalies.xlsx"});
}

// The system's temporary folder plays no part: unusable, the report is still
// complete.
TEST(ReportFile, TheSystemTemporaryFolderIsNotUsed)
{
    Review review(company_year());
    const char* old = std::getenv("TMPDIR");
    // Copied because the pointer given by getenv may no longer be valid once the variable is
    // changed below.
    const std::string kept = old != nullptr ? old : "";
    ::setenv("TMPDIR", (review.dir.path() / "no such folder").c_str(), 1);
    std::filesystem::path path;
    const std::string error = error_of([&] { path = review.run(); });
    // Put back before the ASSERT, which leaves the test when it fails. error_of returns the
    // failure as a string, so this point is reached even if the save throws.
    if (old != nullptr)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_EQ(error, "");
    EXPECT_EQ(read_workbook(path)["sheets"].size(), 6u);
}

TEST(ReportFile, TheNewReportIsFlushedBeforeTheRenameAndItsFolderAfter)
{
    Review review(company_year());
    std::filesystem::create_directories(review.report().parent_path());
    std::ofstream(review.report()) << "earlier";
    RecordingDisk disk(review.report());
    ReportSeams seams = review.seams();
    seams.disk = &disk;
    analyser_fec(review.fec, seams);
    // The file is flushed while the target still begins with "ea", and the folder once it begins
    // with "PK", so the rename lies between the two. Renaming before the first flush could leave a
    // name without its content after a power cut.
    EXPECT_EQ(disk.flushes, (std::vector<std::string>{"file:ea", "folder:PK"}));
}

TEST(ReportFile, OurTemporaryFilesOlderThanAnHourAreRemovedAtTheNextSave)
{
    Review review(company_year());
    const auto folder = review.report().parent_path();
    std::filesystem::create_directories(folder);
    // The ages are counted from the file system's own clock and not from the fake clock, which
    // sets just the name of the report.
    const auto now = std::filesystem::file_time_type::clock::now();
    // Two name patterns are cleaned up, one ending in ".tmp" after two numbers and one with the
    // numbers after ".tmp-". An age of 61 minutes is enough and 10 is not. Names that differ in
    // any part, such as a letter in place of the last number, stay whatever their age.
    const std::vector<std::pair<std::string, std::chrono::minutes>> files = {
        {".export_anomalies.xlsx.4242.0.tmp", std::chrono::minutes(120)},
        {".export_anomalies_20260105_090000.xlsx.17.3.tmp", std::chrono::minutes(61)},
        {".export_anomalies.xlsx.4242.1.tmp", std::chrono::minutes(10)}, // maybe still writing
        {"notes.tmp", std::chrono::minutes(120)},                        // not ours
        {".export_anomalies.xlsx.tmp", std::chrono::minutes(120)},       // not our pattern
        // The one name every save gives its temporary file.
        {".export_anomalies.xlsx.tmp-4242-2", std::chrono::minutes(120)},
        {".export_anomalies_20260105_090000.xlsx.tmp-17-4", std::chrono::minutes(61)},
        {".export_anomalies.xlsx.tmp-4242-3", std::chrono::minutes(1)}, // maybe still writing
        {".export_anomalies.xlsx.tmp-4242-x", std::chrono::minutes(120)},
        {".notes.txt.tmp-4242-5", std::chrono::minutes(120)}, // not a report's
    };
    for (const auto& [name, age] : files) {
        std::ofstream(folder / name) << "partial";
        // The age is set after the writing, which would otherwise bring the time back to now. The
        // unnamed stream above is already closed at the end of its statement.
        std::filesystem::last_write_time(folder / name, now - age);
    }
    review.run();
    // Four of the ten files are gone: the two old ones of each pattern. The six others remain
    // beside the new report.
    EXPECT_EQ(folder_names(folder),
              (std::vector<std::string>{
                  ".export_anomalies.xlsx.4242.1.tmp", ".export_anomalies.xlsx.tmp",
                  ".export_anomalies.xlsx.tmp-4242-3", ".export_anomalies.xlsx.tmp-4242-x",
                  ".notes.txt.tmp-4242-5", "export_anomalies.xlsx", "notes.tmp"}));
}

// A report reached through symbolic links is written where the last one
// leads, and every link stays a link; our old temporary files go from the
// folder the report is written in.
TEST(ReportFile, ALinkedReportIsWrittenWhereItLivesAndStaysALink)
{
    struct Case {
        std::string what;
        // Each link, from the working folder, and what it holds.
        std::vector<std::pair<std::string, std::string>> links;
        std::string file; // where the report lives, from the working folder
        bool exists;
    };
    // A relative link is resolved from the folder it lies in, so "../reports" leads from export/
    // to the folder beside it. In the dangling case that folder exists and just the file is
    // missing, so the save can create it.
    const std::vector<Case> cases = {
        {"relative link",
         {{"export/export_anomalies.xlsx", "../reports/anomalies.xlsx"}},
         "reports/anomalies.xlsx",
         true},
        {"chain of two links",
         {{"export/export_anomalies.xlsx", "../links/second.xlsx"},
          {"links/second.xlsx", "../reports/anomalies.xlsx"}},
         "reports/anomalies.xlsx",
         true},
        {"dangling link",
         {{"export/export_anomalies.xlsx", "../reports/anomalies.xlsx"}},
         "reports/anomalies.xlsx",
         false},
    };
    for (const auto& c : cases) {
        Review review(company_year());
        const auto& dir = review.dir.path();
        for (const char* folder : {"export", "links", "reports"})
            std::filesystem::create_directories(dir / folder);
        for (const auto& [link, to] : c.links)
            std::filesystem::create_symlink(to, dir / link);
        if (c.exists)
            std::ofstream(dir / c.file) << "earlier";
        // Named after the file the link leads to and placed in its folder. A cleanup that looked
        // beside the link, or for the name of the link, would miss it.
        const auto stale = dir / "reports" / ".anomalies.xlsx.tmp-4242-0";
        std::ofstream(stale) << "partial";
        std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() -
                                                    std::chrono::hours(2));

        // The caller gets the path of the link, not that of the file behind it.
        EXPECT_EQ(review.run(), review.report()) << c.what;

        for (const auto& [link, to] : c.links) {
            // With an error code, read_symlink gives an empty path instead of throwing when the
            // link has been replaced by a file. The comparison then fails with the reason in its
            // message.
            std::error_code not_a_link;
            EXPECT_EQ(std::filesystem::read_symlink(dir / link, not_a_link), to)
                << c.what << ": " << link << " " << not_a_link.message();
        }
        EXPECT_EQ(file_bytes(dir / c.file).substr(0, 2), "PK") << c.what;
        EXPECT_EQ(read_workbook(review.report())["sheets"].size(), 6u) << c.what;
        // The stale temporary file is gone and the new one was renamed, so the report is alone in
        // its folder.
        EXPECT_EQ(folder_names(dir / "reports"), std::vector<std::string>{"anomalies.xlsx"})
            << c.what;
        EXPECT_EQ(folder_names(dir / "export"), std::vector<std::string>{"export_anomalies.xlsx"})
            << c.what;
    }
}

// A lock beside the file the link leads to holds the report as much as one
// beside the link: both stay as they were, and a time-stamped report is
// written.
TEST(ReportFile, ALockBesideTheLinkedFileIsHonoured)
{
    Review review(company_year());
    const auto& dir = review.dir.path();
    std::filesystem::create_directories(dir / "export");
    std::filesystem::create_directories(dir / "reports");
    std::ofstream(dir / "reports" / "anomalies.xlsx") << "earlier";
    // The lock carries the name of the linked file, not that of the link, so it is found only once
    // the link has been followed.
    std::ofstream(dir / "reports" / ".~lock.anomalies.xlsx#") << "lock";
    std::filesystem::create_symlink("../reports/anomalies.xlsx", review.report());

    const auto path = review.run();

    // The time-stamped report goes beside the link, in the export folder, and not beside the
    // locked file.
    EXPECT_EQ(path, dir / "export" / "export_anomalies_20260105_090000.xlsx");
    EXPECT_TRUE(std::filesystem::is_symlink(review.report()));
    EXPECT_EQ(file_bytes(dir / "reports" / "anomalies.xlsx"), "earlier");
    EXPECT_EQ(read_workbook(path)["sheets"].size(), 6u);
}

// Links that lead round in a loop are left as they are, and the report is
// written under a time-stamped name.
// A loop of links, and a link into a folder that is gone (a drive not
// plugged in): the links stay as they are and the report takes a
// time-stamped name beside them.
TEST(ReportFile, LinksThatCannotBeFollowedAreLeftAsTheyAre)
{
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> links; // name in the folder, text
    };
    // The first case never reaches a file. In the two others the links can be followed to their
    // end, but the folder there does not exist, directly in one and after a second link in the
    // other.
    const Case cases[] = {
        {"loop",
         {{"export_anomalies.xlsx", "other.xlsx"}, {"other.xlsx", "export_anomalies.xlsx"}}},
        {"folder gone", {{"export_anomalies.xlsx", "../gone/rapport.xlsx"}}},
        {"folder gone behind a link",
         {{"export_anomalies.xlsx", "other.xlsx"}, {"other.xlsx", "/nonexistent/ka/r.xlsx"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Review review(company_year());
        const auto folder = review.report().parent_path();
        std::filesystem::create_directories(folder);
        for (const auto& [name, text] : c.links)
            std::filesystem::create_symlink(text, folder / name);

        const auto path = review.run();

        EXPECT_EQ(path, folder / "export_anomalies_20260105_090000.xlsx");
        for (const auto& [name, text] : c.links) {
            std::error_code not_a_link;
            // The text of each link is compared, not the file it leads to, since none of them
            // leads to one.
            EXPECT_EQ(std::filesystem::read_symlink(folder / name, not_a_link),
                      std::filesystem::path(text));
        }
        EXPECT_EQ(read_workbook(path)["sheets"].size(), 6u);
    }
}

// Links planted at the names the save will try for its temporary file (in an
// export folder others can write to): the save passes over them, so the
// files they lead to are never written, the new report is a plain file, and
// a save broken off leaves the earlier report as it was.
TEST(ReportFile, LinksPlantedAtTheNamesOfItsTemporaryFileAreNeverWrittenThrough)
{
    struct Case {
        std::string what;
        bool hard_link_first;
        bool broken_off;
    };
    const Case cases[] = {
        {"symbolic link first", false, false},
        {"hard link to the earlier report first", true, false},
        {"symbolic link first, save broken off", false, true},
        {"hard link first, save broken off", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto target = dir.path() / "export_anomalies.xlsx";
        const auto victim = dir.path() / "victim.txt";
        std::ofstream(target) << "earlier";
        std::ofstream(victim) << "victim";
        ReportWorkbook wb;
        wb.add_sheet("Notes synthèse").cell(1, 1) = Cell::of_text("new");

        // Asks for the next two names the save will use. No other save runs between this call and
        // the one under test, which would otherwise move on to further names.
        auto names = ka_test::next_temporaries(target, 2);
        // The save meets names[0] first, so the swap decides which kind of link it runs into at
        // its first attempt. The references below are taken after it.
        if (c.hard_link_first)
            std::swap(names[0], names[1]);
        const auto& symbolic = names[0];
        const auto& hard = names[1];
        std::filesystem::create_symlink(victim, symbolic);
        // Shares its content with the earlier report, so opening this name for writing would
        // destroy the report in place, without any rename.
        std::filesystem::create_hard_link(target, hard);

        // Used by the broken-off cases alone. It fails at the flush, when the temporary file
        // already has its content and has to be removed again.
        FullDisk full;
        const std::string error = error_of([&] {
            c.broken_off ? save_report_file(wb, target, full) : save_report_file(wb, target);
        });

        EXPECT_EQ(file_bytes(victim), "victim");
        // The hard link still shows the earlier content even when the save succeeds. The target
        // was therefore replaced by a new file and not overwritten.
        EXPECT_EQ(file_bytes(hard), "earlier");
        EXPECT_TRUE(std::filesystem::is_symlink(symbolic));
        // Had the planted link been taken for the temporary file, the rename would have made the
        // report itself a link to victim.txt.
        EXPECT_FALSE(std::filesystem::is_symlink(target));
        if (c.broken_off) {
            EXPECT_NE(error, "");
            EXPECT_EQ(file_bytes(target), "earlier");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(std::filesystem::is_regular_file(target));
            EXPECT_TRUE(package_is_complete(target, 1));
        }
        std::vector<std::string> expected = {"export_anomalies.xlsx", hard.filename().string(),
                                             symbolic.filename().string(), "victim.txt"};
        // The temporary names are known only at run time, so the expected list is sorted in the
        // same way as folder_names() sorts its result.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder_names(dir.path()), expected) << "nothing else left behind";
    }
}

} // namespace
