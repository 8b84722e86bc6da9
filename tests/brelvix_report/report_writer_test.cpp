// The program's own writer against libxlsxwriter: the same sheets written by
// both read back the same in openpyxl, cell for cell (values, types, number
// formats, fonts, alignments, borders), with the same extents, widths, sheet
// names and order.

#include "brelvix/excel_exporter.h"

#include "brelvix/error.h"
#include "brelvix/fec_fixture.h"
#include "brelvix/package_check.h"
#include "brelvix/sheet_xml.h"
#include "company_year.h"
#include "core/sheet_text.h"
#include "reference_writer.h"
#include "support/files.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace brelvix;
using namespace brelvix_test;
using namespace brelvix_report_test;

// Where libxlsxwriter's file is not what a spreadsheet should read, what it
// should be. libxlsxwriter writes numbers with "%.16G", which loses the 17th
// digit of some doubles: there the reference holds the cell's double. It
// stores a text holding what a spreadsheet reads as an escape ("_x0041_") as
// it stands, so that a spreadsheet shows another text: there the reference
// holds the text's stored form, which openpyxl shows from our inline strings
// as it stands (it reads no escapes there).
void as_a_spreadsheet_should_read(const ReportWorkbook& wb, nlohmann::json& reference)
{
    for (const auto& sheet : wb.sheets()) {
        nlohmann::json& cells = reference["detail"][sheet->name()]["cells"];
        for (int r = 1; r <= sheet->row_count(); ++r) {
            const ConstRowCells row = sheet->row(r);
            for (size_t c = 0; c < row.size(); ++c) {
                const Cell& cell = row[c];
                const std::string ref = column_letter(static_cast<int>(c) + 1) + std::to_string(r);
                if (!cells.contains(ref) || !cells[ref].contains("v"))
                    continue;
                nlohmann::json& v = cells[ref]["v"];
                if (cell.kind == Cell::Kind::Text) {
                    const std::string clean = cell_text(cell.text());
                    const std::string stored = core::sheet_text::escaped(clean);
                    if (stored != clean)
                        v = stored;
                } else if (v.is_number() && cell.kind != Cell::Kind::DateTime &&
                           cell.kind != Cell::Kind::Bool) {
                    char general[40];
                    std::snprintf(general, sizeof general, "%.16G", cell.value());
                    if (std::strtod(general, nullptr) != cell.value())
                        v = cell.value();
                }
            }
        }
    }
}

// The workbook as openpyxl reads it, once written by our writer and once by
// libxlsxwriter; "" when both read the same, else the first difference.
std::string compare_writers(const ReportWorkbook& wb)
{
    TempDir dir;
    const auto ours = dir.path() / "ours.xlsx";
    const auto reference = dir.path() / "reference.xlsx";
    write_workbook(wb, ours);
    write_with_libxlsxwriter(wb, reference);
    nlohmann::json expected = read_workbook(reference);
    as_a_spreadsheet_should_read(wb, expected);
    return first_difference(expected, read_workbook(ours));
}

std::string amount_text(std::int64_t cents)
{
    const std::string c = std::to_string(cents % 100);
    return std::to_string(cents / 100) + "," + (c.size() < 2 ? "0" + c : c);
}

std::string date_text(std::mt19937& rng)
{
    const int month = std::uniform_int_distribution<int>(1, 12)(rng);
    const int day = std::uniform_int_distribution<int>(1, 28)(rng);
    char buf[16];
    std::snprintf(buf, sizeof buf, "2023%02d%02d", month, day);
    return buf;
}

// Labels a ledger may hold: accents (Latin-1 bytes), XML's special
// characters, blanks at either end, a formula, a control character, what
// looks like a spreadsheet's escape.
const std::vector<std::string> kLabels = {
    "Attente",
    "R\xE8glement \xE0 classer",
    "A & B <SARL>",
    " avec blanc",
    "fin blanche ",
    "=SUM(A1:A2)",
    "#N/A",
    "x\x01y",
    "_x0041_",
    "\"cit\xE9\"",
    "Caf\xE9 cr\xE8me",
};

// Every entry on five suspense accounts, in no order of account or date,
// some dates missing.
std::vector<Line> suspense_year(int count)
{
    std::mt19937 rng(471);
    const char* accounts[] = {"471000", "471100", "471200", "4713", "471400"};
    std::vector<Line> lines;
    for (int k = 0; k < count; ++k) {
        const std::int64_t cents = std::uniform_int_distribution<std::int64_t>(1, 200000000)(rng);
        const bool debit = rng() % 2 == 0;
        Line l = entry(accounts[rng() % 5], debit ? amount_text(cents) : "0,00",
                       debit ? "0,00" : amount_text(cents), "Compte d'attente");
        l.date = k % 97 == 0 ? "" : date_text(rng);
        l.journal = k % 3 == 0 ? "OD" : "BQ";
        l.ecriture_lib = kLabels[rng() % kLabels.size()] + " " + std::to_string(k);
        l.piece = "OD" + std::to_string(k);
        lines.push_back(l);
    }
    return lines;
}

// Suppliers paid more than they invoiced, their entries interleaved.
std::vector<Line> suppliers_year(int count)
{
    std::mt19937 rng(401);
    std::vector<Line> lines;
    for (int k = 0; k < count; ++k) {
        const int s = static_cast<int>(rng() % 60);
        const std::int64_t cents = std::uniform_int_distribution<std::int64_t>(1, 2000000)(rng);
        const bool invoice = rng() % 10 < 3;
        Line l = aux("401000", "FOURN " + std::to_string(s) + (s % 7 == 0 ? " \xC9T\xC9" : ""),
                     invoice ? "0,00" : amount_text(cents), invoice ? amount_text(cents) : "0,00",
                     rng() % 2 == 0 ? "AB" : "", date_text(rng));
        l.journal = invoice ? "HA" : "BQ";
        l.ecriture_lib = kLabels[rng() % kLabels.size()];
        lines.push_back(l);
    }
    return lines;
}

TEST(ReportWriter, TheReportsOfTheFixturesReadAsLibxlsxwriterWritesThem)
{
    TempDir dir;
    const std::vector<std::string> files = {
        dir.write("company.txt", fec_text(company_year())),
        KA_TEST_SOURCE_DIR "/fixtures/pinned/generated-400.txt",
        KA_TEST_SOURCE_DIR "/fixtures/samples/tryton-FEC.csv",
        KA_TEST_SOURCE_DIR "/fixtures/samples/tryton-FEC-previous.csv",
    };
    for (const std::string& file : files) {
        const ReviewResult review = brelvix::analyser_fec(file);
        EXPECT_EQ(compare_writers(write_to_excel(review)), "") << file;
    }
}

TEST(ReportWriter, LedgerHeavyFilesReadAsLibxlsxwriterWritesThem)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<Line> lines;
        std::string ledger;
    };
    const Case cases[] = {{"suspense", suspense_year(3000), "Grand Livre 471"},
                          {"suppliers", suppliers_year(3000), "Grand Livre Tiers"}};
    for (const Case& c : cases) {
        const ReviewResult review =
            brelvix::analyser_fec(dir.write(c.name + ".txt", fec_text(c.lines)));
        const ReportWorkbook wb = write_to_excel(review);
        const Sheet* ledger = nullptr;
        for (const auto& s : wb.sheets())
            if (s->name() == c.ledger)
                ledger = s.get();
        ASSERT_NE(ledger, nullptr) << c.name;
        EXPECT_GT(ledger->max_row(), 1000) << c.name;
        EXPECT_EQ(compare_writers(wb), "") << c.name;
    }
}

// Values and styles at the edges of what a cell holds.
TEST(ReportWriter, CellsAtTheEdgesReadAsLibxlsxwriterWritesThem)
{
    ReportWorkbook wb;
    Sheet& s = wb.add_sheet("Bords & \"limites\"");
    const std::vector<Cell> values = {
        Cell::of_number(0.1 + 0.2),
        Cell::of_number(1e16),
        Cell::of_number(-0.0),
        Cell::of_number(1e-5),
        Cell::of_number(123456789.123456789),
        Cell::of_number(1.5e308),
        Cell::of_number(5e-324),
        Cell::of_amount(7, 2),
        Cell::of_amount(-94, 2),
        Cell::of_amount(123456789012345678, 2),
        Cell::of_amount(999999999999999, 2),
        Cell::of_amount(1, 6),
        Cell::of_amount(12345, 4),
        Cell::of_amount(-1000000, 3),
        Cell::of_amount(0, 2),
        Cell::of_integer(0),
        Cell::of_integer(-123456789012345),
        Cell::of_integer(1234567890123456789),
        Cell::of_bool(true),
        Cell::of_bool(false),
        Cell::of_date(days_from_civil(2024, 2, 29)),
        Cell::of_date(days_from_civil(1900, 3, 1)),
        Cell::of_text("A & B <c> \"d\" 'e'"),
        Cell::of_text(" blanc devant"),
        Cell::of_text("blanc derri\xC3\xA8re\n"),
        Cell::of_text("contr\x01\x02le\x1F"),
        Cell::of_text("\x01\x02"),
        Cell::of_text("caf\xE9 pas UTF-8"),
        Cell::of_text("non \xEF\xBF\xBE ni \xEF\xBF\xBF"),
        Cell::of_text("_x0041_ et _x00e9_"),
        Cell::of_text("=1+1"),
        Cell::of_text(std::string(40000, 'x')),
        Cell::of_text(std::string(32767, 'y') + "\xC3\xA9"),
        Cell::of_text("\xF0\x9F\x98\x80 emoji"),
    };
    const CellStyle styles[] = {
        CellStyle{},
        CellStyle{Font::Header, {HAlign::Center, VAlign::Top}, true, NumFormat::General},
        CellStyle{Font::SectionTitle, {}, false, NumFormat::Euro},
        CellStyle{Font::LedgerTitle, kLeft, true, NumFormat::ShortEuro},
        CellStyle{Font::GroupHeading, kCentered, false, NumFormat::Date},
        CellStyle{Font::Subtotal, {HAlign::General, VAlign::Center}, true, NumFormat::IsoDate},
        CellStyle{Font::Default, {}, false, NumFormat::DateTime},
    };
    int r = 1;
    for (const Cell& v : values) {
        int c = 1;
        for (const CellStyle& st : styles) {
            Cell& cell = s.cell(r, c++);
            cell = v;
            cell.style = st;
        }
        ++r;
    }
    // Styled cells without a value, and a row left out.
    s.cell(r + 2, 3).style.border = true;
    s.cell(r + 2, 9).style.alignment = kCentered;
    s.set_width(1, 0.5);
    s.set_width(2, 8.43);
    s.set_width(3, 300);
    s.set_width(4, 12.345);
    s.set_width(10, 1);
    wb.add_sheet("vide");
    Sheet& styled_only = wb.add_sheet("Seulement des styles");
    styled_only.cell(4, 2).style.font = Font::Header;
    EXPECT_EQ(compare_writers(wb), "");
}

// The first sheet of a written workbook: per cell reference, the text of its
// <t> or <v> as an XML reader gives it; the references of the inline texts
// go into `texts` when given.
std::map<std::string, std::string> written_values(const ReportWorkbook& wb,
                                                  std::set<std::string>* texts = nullptr)
{
    TempDir dir;
    const auto file = dir.path() / "report.xlsx";
    write_workbook(wb, file);
    EXPECT_TRUE(package_is_complete(file, wb.sheets().size()));
    const std::string xml = ka_test::zip_entries(file)["xl/worksheets/sheet1.xml"];
    pugi::xml_document doc;
    EXPECT_TRUE(
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata));
    std::map<std::string, std::string> values;
    for (const pugi::xpath_node& c : doc.select_nodes("//c")) {
        const pugi::xml_node cell = c.node();
        const pugi::xml_node t = cell.child("is").child("t");
        values[cell.attribute("r").value()] = t ? t.child_value() : cell.child_value("v");
        if (texts != nullptr && t)
            texts->insert(cell.attribute("r").value());
    }
    return values;
}

// The cells of a table of cases, one a row down column A from A1.
template <typename Cases> void put_down_column_a(Sheet& sheet, const Cases& cases)
{
    int r = 1;
    for (const auto& c : cases)
        sheet.cell(r++, 1) = c.cell;
}

// What a spreadsheet would read differently from what the report means: a
// carriage return (an XML reader turns a bare one into a line feed), an
// underscore that begins what a spreadsheet reads as an escape (written
// "_x005F_", so that the text shows as it stands). The characters the
// cleaning removes stay removed, before the escaping: what they leave is
// written as it stands too.
TEST(ReportWriter, TextsAreStoredSoThatASpreadsheetShowsThemAsTheyStand)
{
    struct Case {
        std::string text;
        std::string stored; // as an XML reader gives the <t>
    };
    const Case cases[] = {
        {"a\rb", "a\rb"},
        {"fin de ligne\r\n", "fin de ligne\r\n"},
        {"_x0041_ literal", "_x005F_x0041_ literal"},
        {"min _x00e9_ MAJ _x00E9_", "min _x005F_x00e9_ MAJ _x005F_x00E9_"},
        {"_x005F_", "_x005F_x005F_"},
        {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
        {"__x0041_", "__x005F_x0041_"},
        {"_x0041_ & <b>", "_x005F_x0041_ & <b>"},
        {"\xC3\xA9t\xC3\xA9 _xD83D_", "\xC3\xA9t\xC3\xA9 _x005F_xD83D_"},
        {"_\x01x0041_", "_x005F_x0041_"},
        {"contr\x01le _x0001_", "contrle _x005F_x0001_"},
        {"_x004_ _X0041_ _x00G1_ _x0041", "_x004_ _X0041_ _x00G1_ _x0041"},
    };
    ReportWorkbook wb;
    Sheet& s = wb.add_sheet("Textes");
    int r = 1;
    for (const Case& c : cases)
        s.cell(r++, 1) = Cell::of_text(c.text);
    const auto values = written_values(wb);
    r = 1;
    for (const Case& c : cases) {
        const std::string ref = "A" + std::to_string(r++);
        ASSERT_TRUE(values.contains(ref)) << c.text;
        EXPECT_EQ(values.at(ref), c.stored) << c.text;
        EXPECT_EQ(core::sheet_text::unescaped(values.at(ref)), cell_text(c.text)) << c.text;
    }
}

// Every number reads back as the double the cell shows; amounts of up to 15
// significant digits as their exact decimal.
TEST(ReportWriter, NumbersReadBackAsTheSameDouble)
{
    struct Case {
        Cell cell;
        std::string written; // "" where only the double is checked
    };
    const Case cases[] = {
        {Cell::of_number(0.1 + 0.2), "0.30000000000000004"},
        {Cell::of_number(123456789.123456789), "123456789.12345679"},
        {Cell::of_number(1.0 / 3), "0.3333333333333333"},
        {Cell::of_number(2.0 / 3), "0.6666666666666666"},
        {Cell::of_number(1e16), ""},
        {Cell::of_number(5e-324), ""},
        {Cell::of_number(-1.7976931348623157e308), ""},
        {Cell::of_number(1e-5), ""},
        {Cell::of_number(42), "42"},
        {Cell::of_integer(1234567890123456789), ""},
        {Cell::of_integer(-123456789012345), "-123456789012345"},
        {Cell::of_amount(-4527616915879164210, 2), ""},
        {Cell::of_amount(123456789012345678, 2), ""},
        {Cell::of_amount(1000000000000001, 2), ""},
        {Cell::of_amount(999999999999999, 2), "9999999999999.99"},
        {Cell::of_amount(-94, 2), "-0.94"},
        {Cell::of_amount(12345, 4), "1.2345"},
        {Cell::of_amount(1, 6), ""},
    };
    ReportWorkbook wb;
    put_down_column_a(wb.add_sheet("Nombres"), cases);
    const auto values = written_values(wb);
    int r = 1;
    for (const Case& c : cases) {
        const std::string ref = "A" + std::to_string(r++);
        ASSERT_TRUE(values.contains(ref)) << ref;
        const std::string& text = values.at(ref);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.cell.value()) << ref << " " << text;
        if (!c.written.empty()) {
            EXPECT_EQ(text, c.written) << ref;
        }
    }
}

// A date is its serial in the 1900 system; a date before March 1900, whose serial readers show
// as different days (Excel counts the 29 February 1900 that never was, LibreOffice does not), is
// its text in its format's order, the year in full. libxlsxwriter's own date writer, read back by
// openpyxl, agrees.
TEST(ReportWriter, DatesAreTheirSerialsOrBeforeMarch1900TheirText)
{
    const auto on = [](int year, unsigned month, unsigned day, NumFormat format) {
        Cell c = Cell::of_date(days_from_civil(year, month, day));
        c.style.format = format;
        return c;
    };
    struct Case {
        Cell cell;
        std::string written;
        bool text;
    };
    const Case cases[] = {
        {on(1900, 3, 1, NumFormat::Date), "61", false},
        {on(1900, 3, 2, NumFormat::DateTime), "62", false},
        {on(2022, 1, 6, NumFormat::DateTime), "44567", false},
        {on(2262, 4, 11, NumFormat::IsoDate), "132320", false},
        {on(1900, 2, 28, NumFormat::DateTime), "1900-02-28 00:00:00", true},
        {on(1900, 1, 15, NumFormat::Date), "15/01/1900", true},
        {on(1900, 1, 1, NumFormat::Date), "01/01/1900", true},
        {on(1899, 12, 31, NumFormat::Date), "31/12/1899", true},
        {on(1899, 12, 30, NumFormat::DateTime), "1899-12-30 00:00:00", true},
        {on(1850, 6, 15, NumFormat::IsoDate), "1850-06-15", true},
        {on(1677, 9, 22, NumFormat::Date), "22/09/1677", true},
    };
    ReportWorkbook wb;
    put_down_column_a(wb.add_sheet("Dates"), cases);

    std::set<std::string> texts;
    const auto values = written_values(wb, &texts);
    int r = 1;
    for (const Case& c : cases) {
        const std::string ref = "A" + std::to_string(r++);
        ASSERT_TRUE(values.contains(ref)) << c.written;
        EXPECT_EQ(values.at(ref), c.written);
        EXPECT_EQ(texts.contains(ref), c.text) << c.written;
    }
    EXPECT_EQ(compare_writers(wb), "");
}

// Amounts past 2^53 units read back from the sheet as the double nearest to
// their exact decimal value, not a double rounded twice.
TEST(ReportWriter, AmountsPastTwoToThe53UnitsReadBackAsTheirNearestDouble)
{
    struct Case {
        std::int64_t units;
        int scale;
        const char* decimal;
    };
    const Case cases[] = {
        {9999999999999999, 2, "99999999999999.99"},
        {12345678901234567, 2, "123456789012345.67"},
        {900719925474099300, 2, "9007199254740993.00"},
        {-900719925474099300, 2, "-9007199254740993.00"},
        {123456789012345678, 2, "1234567890123456.78"},
        {9007199254740993, 0, "9007199254740993"},
        {9223372036854775807, 6, "9223372036854.775807"},
        {-9007199254740995, 4, "-900719925474.0995"},
    };
    ReportWorkbook wb;
    Sheet& s = wb.add_sheet("Montants");
    int r = 1;
    for (const Case& c : cases)
        s.cell(r++, 1) = Cell::of_amount(c.units, c.scale);
    const auto values = written_values(wb);
    r = 1;
    for (const Case& c : cases) {
        const std::string ref = "A" + std::to_string(r++);
        ASSERT_TRUE(values.contains(ref)) << ref;
        EXPECT_EQ(std::strtod(values.at(ref).c_str(), nullptr), std::strtod(c.decimal, nullptr))
            << c.decimal << " written " << values.at(ref);
    }
}

// A part whose deflated data goes on after the end of its stream, or does
// not inflate: the check ends and refuses it (a package written by hand, the
// same with each part whole accepted).
TEST(ReportWriter, TheCheckRefusesAPartThatIsNotOneWholeStream)
{
    const std::filesystem::path kept = KA_PROJECT_SOURCE_DIR "/fuzz/regressions/package_check";
    EXPECT_FALSE(package_is_complete(kept / "stream-followed-by-more-bytes.xlsx", 1));
    EXPECT_FALSE(package_is_complete(kept / "part-that-does-not-inflate.xlsx", 1));
    EXPECT_TRUE(
        package_is_complete(KA_PROJECT_SOURCE_DIR "/fuzz/seeds/package_check/whole.xlsx", 1));
}

// The package's bytes with `tail` appended to the stored (compressed) data of
// its last part, its sizes and the directory's place made to agree, so that
// only inflating the part can tell.
std::string with_tail_after_last_part(std::string zip, const std::string& tail)
{
    auto u32 = [&zip](size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | static_cast<unsigned char>(zip[at + static_cast<size_t>(k)]);
        return v;
    };
    auto put32 = [&zip](size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            zip[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    const size_t end_record = zip.size() - 22;
    const size_t directory = u32(end_record + 16);
    size_t last_entry = 0;
    std::uint32_t last_offset = 0;
    for (size_t at = directory; at < end_record;) {
        if (u32(at + 42) >= last_offset) {
            last_offset = u32(at + 42);
            last_entry = at;
        }
        at += 46 + (u32(at + 28) & 0xFFFF) + (u32(at + 30) & 0xFFFF) + (u32(at + 32) & 0xFFFF);
    }
    const auto grown = static_cast<std::uint32_t>(u32(last_entry + 20) + tail.size());
    put32(last_entry + 20, grown);
    put32(last_offset + 18, grown);
    put32(end_record + 16, static_cast<std::uint32_t>(directory + tail.size()));
    zip.insert(directory, tail);
    return zip;
}

// However few bytes follow a part's deflate stream, the check finds them:
// the inflater keeps up to eight bytes it has read ahead to itself.
TEST(ReportWriter, TheCheckRefusesEvenAFewBytesAfterAPartsStream)
{
    TempDir dir;
    ReportWorkbook wb;
    Sheet& s = wb.add_sheet("Feuille");
    for (int r = 1; r <= 50; ++r)
        s.cell(r, 1) = Cell::of_amount(r * 1234, 2);
    const auto whole = dir.path() / "whole.xlsx";
    write_workbook(wb, whole);
    const std::string bytes = ka_test::read_file(whole);
    ASSERT_TRUE(package_is_complete(whole, 1));
    for (const size_t length : {1, 2, 3, 6, 7, 8, 9, 24}) {
        for (const char byte : {'\0', 'x'}) {
            const auto damaged = dir.path() / "damaged.xlsx";
            ka_test::write_file(damaged,
                                with_tail_after_last_part(bytes, std::string(length, byte)));
            EXPECT_FALSE(package_is_complete(damaged, 1))
                << length << " bytes of " << static_cast<int>(byte);
        }
    }
    const auto same = dir.path() / "same.xlsx";
    ka_test::write_file(same, with_tail_after_last_part(bytes, ""));
    EXPECT_TRUE(package_is_complete(same, 1));
}

TEST(ReportWriter, ANameASpreadsheetRefusesFailsBeforeTheFileIsMade)
{
    TempDir dir;
    const std::vector<std::string> refused = {"",
                                              "crochets [x]",
                                              "deux:points",
                                              "barre/oblique",
                                              "'apostrophe",
                                              std::string(32, 'n'),
                                              "DOUBLE"};
    for (const std::string& name : refused) {
        ReportWorkbook wb;
        wb.add_sheet("double");
        wb.add_sheet(name);
        const auto file = dir.path() / "refused.xlsx";
        try {
            write_workbook(wb, file);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Erreur lors de l'écriture du rapport : feuille \"" + name + "\" refusée.");
        }
        EXPECT_FALSE(std::filesystem::exists(file)) << name;
    }
    ReportWorkbook accepted;
    accepted.add_sheet(std::string(31, 'n'));
    accepted.add_sheet("\xC3\xA9t\xC3\xA9 d'apostrophe au milieu");
    EXPECT_EQ(compare_writers(accepted), "");
}

// The check that stands between a written file and the earlier report: a
// part whose bytes changed on the way to the disk, a file cut short or a
// missing sheet fail it.
TEST(ReportWriter, TheCheckOfTheFinishedFileFindsDamage)
{
    TempDir dir;
    const ReviewResult review =
        brelvix::analyser_fec(dir.write("fec.txt", fec_text(suspense_year(500))));
    const ReportWorkbook wb = write_to_excel(review);
    const auto file = dir.path() / "report.xlsx";
    write_workbook(wb, file);
    const size_t sheets = wb.sheets().size();
    ASSERT_TRUE(package_is_complete(file, sheets));
    EXPECT_FALSE(package_is_complete(file, sheets + 1)) << "a sheet missing";

    std::stringstream whole;
    whole << std::ifstream(file, std::ios::binary).rdbuf();
    const std::string bytes = whole.str();
    auto damaged = [&](const std::string& content) {
        const auto other = dir.path() / "damaged.xlsx";
        std::ofstream(other, std::ios::binary | std::ios::trunc) << content;
        return !package_is_complete(other, sheets);
    };
    // The largest part is the ledger's sheet, in the first half of the file.
    for (const size_t at : {bytes.size() / 4, bytes.size() / 3, bytes.size() / 2}) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        EXPECT_TRUE(damaged(flipped)) << "byte " << at;
    }
    EXPECT_TRUE(damaged(bytes.substr(0, bytes.size() - 100))) << "cut short";
    EXPECT_TRUE(damaged(bytes.substr(0, bytes.size() / 2) + std::string(bytes.size() / 2, '\0')))
        << "zeros where the end was";
}

} // namespace
