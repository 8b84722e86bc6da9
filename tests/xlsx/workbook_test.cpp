/*
 * Tests the workbook layer end to end: typed reads, edits, styles, saving and the errors it
 * throws. Each test works in its own temporary folder, usually loading or creating a workbook,
 * changing cells, saving, and then checking the result by reloading it, by asking openpyxl, or by
 * comparing the raw parts inside the zip. Fixtures are copied or saved under another path, so the
 * originals stay unchanged. Where openpyxl cannot be imported, some tests skip entirely and others
 * leave out just their last checks.
 */
#include "test_support.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono;
using xlsx::CellValue;
using xlsx::test::fixture;
using xlsx::test::TempDir;

// Builds a wall clock time with no time zone, so results do not depend on the machine's settings:
// at(2023, 3, 15, 12) is noon on 15 March 2023.
xlsx::DateTime at(int y, unsigned m, unsigned d, int h = 0, int mi = 0)
{
    return xlsx::DateTime{local_days{year{y} / m / d}} + hours{h} + minutes{mi};
}

// A failed script run is recorded as a test failure but does not stop the test, and the path is
// returned even if no file was written there.
std::filesystem::path make_sample(const TempDir& dir)
{
    auto path = dir / "sample.xlsx";
    EXPECT_TRUE(xlsx::test::run_openpyxl_tool({"make-sample", path.string()}).has_value());
    return path;
}

TEST(Workbook, ReadsOpenpyxlSampleTypesAndStyles)
{
    // GTEST_SKIP returns from the function it stands in, so this macro has to be used in the test
    // body. Inside a helper it would leave the helper and the test would carry on.
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    auto wb = xlsx::Workbook::load(make_sample(dir));
    EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"daily-bot", "BASE DE DONNEE"}));
    EXPECT_EQ(wb.sheet("missing"), nullptr);
    xlsx::Worksheet* ws = wb.sheet("daily-bot");
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->max_row(), 10u);
    EXPECT_EQ(ws->value(6, 1), CellValue{at(2026, 12, 14)});
    EXPECT_EQ(ws->value(6, 2), CellValue{xlsx::TimeOfDay{hours{9}}});
    EXPECT_EQ(ws->value(7, 8), CellValue{xlsx::Duration{minutes{31}}});
    EXPECT_EQ(ws->value(6, 7), CellValue{std::int64_t{30}});
    EXPECT_EQ(ws->value(6, 14), CellValue{1.5});
    EXPECT_EQ(ws->value(7, 14), CellValue{true});
    EXPECT_EQ(ws->value(8, 14), CellValue{xlsx::ErrorValue{"#N/A"}});
    EXPECT_EQ(ws->value(6, 6), CellValue{std::string("Tâche 0 <&> \"q\"")});
    // Formula text keeps its leading equals sign, here and in the dumps.
    EXPECT_EQ(ws->value(7, 10), CellValue{xlsx::Formula{"=G7/60"}});
    EXPECT_EQ(ws->value(6, 4),
              CellValue{xlsx::Formula{
                  "=IF(E6=\"\",\"\",VLOOKUP(E6,'BASE DE DONNEE'!$A$2:$C$10,2,FALSE))"}});
    EXPECT_EQ(ws->number_format(6, 1), "DD/MM/YYYY");
    EXPECT_EQ(ws->number_format(6, 8), "[HH]:MM:SS");

    xlsx::Font title = ws->font(5, 1);
    EXPECT_EQ(title.name, "Arial");
    EXPECT_EQ(title.size, 12.0);
    EXPECT_TRUE(title.bold);
    ASSERT_TRUE(title.color);
    // Colours read back as eight hex digits with the alpha pair first, so red is 00FF0000 here and
    // not FF0000.
    EXPECT_EQ(title.color->rgb, "00FF0000");
    xlsx::Fill fill = ws->fill(6, 6);
    EXPECT_EQ(fill.pattern_type, "solid");
    ASSERT_TRUE(fill.fg_color);
    EXPECT_EQ(fill.fg_color->rgb, "00215381");
    EXPECT_EQ(ws->border(6, 3).left.style, "thin");
    EXPECT_EQ(ws->alignment(6, 3).horizontal, "center");
    EXPECT_TRUE(ws->alignment(6, 3).wrap_text);

    EXPECT_EQ(ws->merged_ranges(), (std::vector<xlsx::CellRange>{*xlsx::parse_range("A1:L3")}));
    // Cell (2, 5) is E2, inside A1:L3 but not its top left corner, so the lookup has to cover the
    // whole range. Row 4 is the first row below it.
    EXPECT_EQ(ws->merged_range_at(2, 5), xlsx::parse_range("A1:L3"));
    EXPECT_FALSE(ws->merged_range_at(4, 1));

    // Reading an absent cell creates nothing.
    EXPECT_TRUE(xlsx::is_empty(ws->value(200, 30)));
    EXPECT_FALSE(ws->has_cell(200, 30));
    // Had the read above added a cell, these limits would have grown to 200 and 30.
    EXPECT_EQ(ws->max_row(), 10u);
    EXPECT_EQ(ws->max_column(), 14u);
}

// The conversions a typed read makes, pinned through a saved and reloaded workbook, and
// confirmed by openpyxl reading the same file.
TEST(Workbook, TypedReadsFollowTheNumberFormat)
{
    // One row of the table: the value and number format to write, the value expected after a
    // reload, and the type name openpyxl should report. A null type name means the cell must come
    // back empty.
    struct Case {
        CellValue written;
        const char* format;
        CellValue expected;
        const char* openpyxl_type;
    };
    // Serials count days, and the fraction is the time of day. So 0.375 is 9 hours, 45000.5 is
    // noon on 15 March 2023, and 1.25 under an elapsed hours format is 30 hours. A serial of 1.0
    // under HH:MM is a full day, too much for a time of day, so it reads as 1 January 1900.
    const Case cases[] = {
        {0.375, "HH:MM", xlsx::TimeOfDay{hours{9}}, "time"},
        {1.0, "HH:MM", at(1900, 1, 1), "datetime"},
        {45000.5, "DD/MM/YYYY", at(2023, 3, 15, 12), "datetime"},
        {1.25, "[HH]:MM:SS", xlsx::Duration{hours{30}}, "timedelta"},
        {std::int64_t{3}, "0", std::int64_t{3}, "int"},
        {2.5, "0.00", 2.5, "float"},
        {2.5, "@", 2.5, "float"},
        // A whole decimal stays a decimal.
        {45000.0, "General", 45000.0, "float"},
        {std::string(), "General", CellValue{}, nullptr},
    };
    TempDir dir;
    auto wb = xlsx::Workbook::create("types");
    xlsx::Worksheet* ws = wb.sheet("types");
    std::uint32_t row = 1;
    // Case n goes to row n of column A. The two loops further down count rows in the same order,
    // so the row number in a failure message points to the case.
    for (const auto& c : cases) {
        ws->set_value(row, 1, c.written);
        ws->set_number_format(row, 1, c.format);
        ++row;
    }
    wb.save(dir / "types.xlsx");
    auto back = xlsx::Workbook::load(dir / "types.xlsx");
    row = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(back.sheet("types")->value(row, 1), c.expected) << "row " << row;
        ++row;
    }
    // A plain return, not a skip, because the reload checks above have already run and should
    // count.
    if (!xlsx::test::openpyxl_available())
        return;
    auto dump = xlsx::test::openpyxl_dump(dir / "types.xlsx");
    row = 1;
    for (const auto& c : cases) {
        auto cell = dump["sheets"]["types"]["cells"]["A" + std::to_string(row)];
        // For the empty string case a formatted blank cell may be missing from the dump or be
        // listed without a type; both count as empty.
        if (c.openpyxl_type)
            EXPECT_EQ(cell["t"], c.openpyxl_type) << "row " << row;
        else
            EXPECT_TRUE(cell.is_null() || cell["t"].is_null()) << "row " << row;
        ++row;
    }
}

TEST(Workbook, EditAndSaveIsConfirmedByOpenpyxl)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    auto source = make_sample(dir);
    // The dump has to be taken now, because save() further down writes over this same file.
    auto before = xlsx::test::openpyxl_dump(source);
    auto wb = xlsx::Workbook::load(source);
    xlsx::Worksheet* ws = wb.sheet("daily-bot");
    ws->set_value(6, 1, xlsx::Date{year{2026} / 12 / 20});
    ws->set_value(6, 2, xlsx::TimeOfDay{hours{14} + minutes{5}});
    // 14/24 + 30/1440 is about 0.604167 of a day, which is 14:30. It is written as a plain number,
    // so the HH:MM format on the next line is what makes openpyxl report a time.
    ws->set_value(6, 3, 14.0 / 24 + 30.0 / 1440);
    ws->set_number_format(6, 3, "HH:MM");
    // The value is a string, so it must stay text despite its leading equals sign. The \x01 is not
    // allowed in XML 1.0, and the checks below expect it to be dropped.
    ws->set_value(6, 6, std::string("=SUM(A1) stays text\x01"));
    ws->set_value(6, 7, 22.5);
    ws->set_value(6, 10, xlsx::Formula{"=G6/60"});
    ws->set_value(6, 11, std::string("17 min restantes"));
    ws->set_value(7, 5, CellValue{}); // emptied, keeps its style
    // No call here sets a number format for A12 or A13, yet openpyxl must read a duration and a
    // date there. The format has to come with the written value.
    ws->set_value(12, 1, xlsx::Duration{minutes{45}});
    ws->set_value(13, 1, at(2026, 12, 24, 8, 30));
    xlsx::Font white;
    // Six digits are given, and the check below expects alpha 00 in front: 00FFFFFF.
    white.color = xlsx::Color::from_rgb("FFFFFF");
    ws->set_font(6, 1, white);
    xlsx::Fill active{"solid", xlsx::Color::from_rgb("215381"), std::nullopt, {}};
    ws->set_fill(6, 1, active);
    // An empty Fill removes the solid one the sample has in F6; the dump then shows a null
    // pattern.
    ws->set_fill(6, 6, xlsx::Fill{});
    // Only the bottom side is given a style. A border is replaced as a whole, so the left side is
    // expected to read as null afterwards.
    xlsx::Border medium;
    medium.bottom.style = "medium";
    ws->set_border(6, 1, medium);
    // Starting from the cell's present alignment keeps the settings not changed here; the vertical
    // "top" checked below depends on it.
    xlsx::Alignment left = ws->alignment(6, 1);
    left.horizontal = "left";
    ws->set_alignment(6, 1, left);
    wb.save();

    // Values written keep their type until saved and loaded again.
    EXPECT_EQ(ws->value(6, 1), CellValue{xlsx::Date{year{2026} / 12 / 20}});
    EXPECT_EQ(ws->value(6, 6), CellValue{std::string("=SUM(A1) stays text")});

    auto after = xlsx::test::openpyxl_dump(source);
    auto& cells = after["sheets"]["daily-bot"]["cells"];
    // The cell stores just a serial and a format, so a Date written without a time comes back from
    // the file as a datetime at midnight.
    EXPECT_EQ(cells["A6"]["t"], "datetime");
    EXPECT_EQ(cells["A6"]["v"], "2026-12-20T00:00:00");
    // The format was never set in this test. It is the sample's own, which writing a date must not
    // replace.
    EXPECT_EQ(cells["A6"]["fmt"], "DD/MM/YYYY");
    EXPECT_EQ(cells["B6"]["v"], "14:05:00");
    EXPECT_EQ(cells["C6"]["v"], "14:30:00");
    EXPECT_EQ(cells["F6"]["t"], "str");
    EXPECT_EQ(cells["F6"]["v"], "=SUM(A1) stays text");
    EXPECT_EQ(cells["G6"]["v"], "22.5");
    EXPECT_EQ(cells["J6"]["t"], "formula");
    EXPECT_EQ(cells["J6"]["v"], "=G6/60");
    EXPECT_EQ(cells["K6"]["v"], "17 min restantes");
    EXPECT_TRUE(cells["E7"]["t"].is_null());
    // Clearing E7 took away its value, but the cell must still be in the file with its old border.
    EXPECT_EQ(cells["E7"]["border"], before["sheets"]["daily-bot"]["cells"]["E7"]["border"]);
    EXPECT_EQ(cells["A12"]["t"], "timedelta");
    EXPECT_EQ(cells["A12"]["v"], 2700.0);
    EXPECT_EQ(cells["A13"]["v"], "2026-12-24T08:30:00");
    EXPECT_EQ(cells["A6"]["font"][6], "00FFFFFF");
    EXPECT_EQ(cells["A6"]["fill"], (nlohmann::json{"solid", "00215381", "00000000"}));
    EXPECT_EQ(cells["F6"]["fill"][0], nullptr);
    // Border entries run left, right, top, bottom, diagonal, each holding a style and a colour, so
    // [3][0] is the bottom style.
    EXPECT_EQ(cells["A6"]["border"][3][0], "medium");
    EXPECT_EQ(cells["A6"]["border"][0][0], nullptr);
    EXPECT_EQ(cells["A6"]["align"][0], "left");
    EXPECT_EQ(cells["A6"]["align"][1], "top");

    // Everything not written is as it was; the other sheet is untouched.
    for (auto& [ref, cell] : before["sheets"]["daily-bot"]["cells"].items()) {
        // Dropping the first letter leaves the row number for columns A to Z, which covers the
        // sample's 14 columns. The whole of row 6 is left out since most of the edits are there.
        // A12 and A13 need no exception because the sample ends at row 10.
        if (ref.size() >= 2 && ref.substr(1) == "6")
            continue;
        if (ref == "E7")
            continue;
        EXPECT_EQ(cells[ref], cell) << ref;
    }
    EXPECT_EQ(after["sheets"]["daily-bot"]["merged"], before["sheets"]["daily-bot"]["merged"]);
    EXPECT_EQ(after["sheets"]["BASE DE DONNEE"], before["sheets"]["BASE DE DONNEE"]);
}

TEST(Workbook, SaveRewritesOnlyTheChangedParts)
{
    TempDir dir;
    auto source = fixture("shared_formula_reversed.xlsx");
    auto wb = xlsx::Workbook::load(source);
    wb.sheet("Sheet1")->set_value(1, 1, std::int64_t{7});
    wb.save(dir / "edited.xlsx");
    auto before = xlsx::test::zip_entries(source);
    auto after = xlsx::test::zip_entries(dir / "edited.xlsx");
    // An integer needs no shared string and no new style, so just the sheet itself changes, plus
    // the workbook part, which gets the recalculation flag checked at the end.
    const std::set<std::string> rewritten{"xl/worksheets/sheet1.xml", "xl/workbook.xml"};
    for (const auto& [name, data] : before) {
        if (rewritten.count(name)) {
            EXPECT_NE(after[name], data) << name;
        } else {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_EQ(after.at(name), data) << name;
        }
    }
    // The loop visits the parts of the source, so a part added by the save would show up only in
    // this count.
    EXPECT_EQ(after.size(), before.size());
    // This attribute asks the spreadsheet program to recalculate everything on opening, since
    // results stored beside formulas may be out of date after an edit.
    EXPECT_NE(after["xl/workbook.xml"].find("fullCalcOnLoad=\"1\""), std::string::npos);
}

TEST(Workbook, ChangedFormulasDropTheCalculationChain)
{
    TempDir dir;
    auto source = fixture("shared_formula_reversed.xlsx");
    // The fixture must have a calculation chain to begin with, or its absence after the save would
    // prove nothing.
    ASSERT_TRUE(xlsx::test::zip_entries(source).count("xl/calcChain.xml"));
    auto wb = xlsx::Workbook::load(source);
    xlsx::Worksheet* ws = wb.sheet("Sheet1");
    // Overwrite the anchor of a shared formula: the cells that pointed to it keep their own.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> formula_cell;
    for (std::uint32_t r = 1; r <= ws->max_row() && !formula_cell; ++r)
        for (std::uint32_t c = 1; c <= ws->max_column(); ++c)
            if (std::holds_alternative<xlsx::Formula>(ws->value(r, c))) {
                formula_cell = {r, c};
                break;
            }
    // Without at least one formula the loop below would overwrite nothing and the test would lose
    // its point.
    ASSERT_TRUE(formula_cell);
    auto before = xlsx::test::our_dump(source);
    for (std::uint32_t r = 1; r <= ws->max_row(); ++r)
        for (std::uint32_t c = 1; c <= ws->max_column(); ++c)
            if (std::holds_alternative<xlsx::Formula>(ws->value(r, c)))
                ws->set_value(r, c, std::int64_t{0});
    wb.save(dir / "no_formulas.xlsx");
    auto after = xlsx::test::zip_entries(dir / "no_formulas.xlsx");
    // The chain lists the cells that hold formulas. Once none are left the part has to go,
    // together with its content type and its relationship, because a reference to a missing part
    // can make a program report the file as damaged.
    EXPECT_FALSE(after.count("xl/calcChain.xml"));
    EXPECT_EQ(after["[Content_Types].xml"].find("calcChain"), std::string::npos);
    EXPECT_EQ(after["xl/_rels/workbook.xml.rels"].find("calcChain"), std::string::npos);
    (void)before;
}

// In a shared formula one cell holds the text and the others refer to it by an index. Replacing
// that cell must not take the formula away from the rest, so the saved file has to give them a
// formula that still resolves to the same text.
TEST(Workbook, OverwrittenSharedFormulaAnchorKeepsFollowersFormulas)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    for (const char* name : {"shared_formula_simple.xlsx", "shared_formula_reversed.xlsx"}) {
        auto source = fixture(name);
        auto wb = xlsx::Workbook::load(source);
        std::string sheet = wb.sheet_names().front();
        xlsx::Worksheet* ws = wb.sheet(sheet);
        // Taken from the untouched fixture, this holds the formula text of every cell as the layer
        // resolves it, to be compared later with what openpyxl finds in the edited file.
        auto original = xlsx::test::our_dump(source)["sheets"][sheet]["cells"];
        // Overwrite every formula cell whose formula is the first one met.
        std::optional<std::string> anchor;
        // Both loops test for an anchor, so the search ends at the first formula in row order and
        // exactly one cell is replaced.
        for (std::uint32_t r = 1; r <= ws->max_row() && !anchor; ++r)
            for (std::uint32_t c = 1; c <= ws->max_column() && !anchor; ++c)
                if (std::holds_alternative<xlsx::Formula>(ws->value(r, c))) {
                    anchor = xlsx::cell_ref_text(r, c);
                    ws->set_value(r, c, std::string("replaced"));
                }
        ASSERT_TRUE(anchor);
        auto out = dir / name;
        wb.save(out);
        auto cells = xlsx::test::openpyxl_dump(out)["sheets"][sheet]["cells"];
        EXPECT_EQ(cells[*anchor]["v"], "replaced");
        for (auto& [ref, cell] : original.items())
            if (ref != *anchor && cell["t"] == "formula") {
                // Two readers are compared here, this layer on the source and openpyxl on the
                // output, so an error in the layer's own reading cannot hide one in its writing.
                EXPECT_EQ(cells[ref]["v"], cell["v"]) << name << " " << ref;
            }
    }
}

TEST(Workbook, CreatedWorkbookHoldsOneNamedSheet)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    auto wb = xlsx::Workbook::create("daily-bot");
    xlsx::Worksheet* ws = wb.sheet("daily-bot");
    ASSERT_NE(ws, nullptr);
    const std::pair<std::uint32_t, const char*> titles[] = {
        {1, "DATE"}, {2, "DÉBUT"}, {6, "TACHES"}, {7, "DUREE (en minutes)"}, {12, "TYPE"}};
    for (const auto& [col, text] : titles)
        ws->set_value(5, col, std::string(text));
    auto path = dir / "todofiles" / "to-do-list.xlsx";
    // save() does not create folders; a missing one is reported as an error.
    std::filesystem::create_directories(path.parent_path());
    wb.save(path);
    auto dump = xlsx::test::openpyxl_dump(path);
    EXPECT_EQ(dump["sheetnames"], (nlohmann::json{"daily-bot"}));
    auto& cells = dump["sheets"]["daily-bot"]["cells"];
    // The titles leave gaps, such as columns 3 to 5. The count shows that no blank cells are
    // written to fill them.
    EXPECT_EQ(cells.size(), 5u);
    for (const auto& [col, text] : titles)
        EXPECT_EQ(cells[xlsx::cell_ref_text(5, col)]["v"], text);

    // Appending to it later, as the time log does, works on the saved file.
    auto again = xlsx::Workbook::load(path);
    // The text looks like a date but is passed as a string, and must stay exactly as given.
    again.sheet("daily-bot")->set_value(6, 1, std::string("15/12/2026"));
    // A decimal with no fraction has to stay a decimal in the file; openpyxl would otherwise
    // report an int.
    again.sheet("daily-bot")->set_value(6, 7, 25.0);
    again.save();
    auto cells2 = xlsx::test::openpyxl_dump(path)["sheets"]["daily-bot"]["cells"];
    EXPECT_EQ(cells2["A6"]["v"], "15/12/2026");
    EXPECT_EQ(cells2["G6"]["t"], "float");
    EXPECT_EQ(cells2["G6"]["v"], "25.0");
    EXPECT_EQ(cells2["F5"]["v"], "TACHES");
}

TEST(Workbook, ReadsAndEditsLibxlsxwriterWorkbook)
{
    TempDir dir;
    auto path = dir / "lxw.xlsx";
    {
        lxw_workbook* book = workbook_new(path.c_str());
        // libxlsxwriter counts rows and columns from 0 and this layer from 1, so what is written
        // at (1, 0) is read below with value(2, 1), cell A2.
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Rapport");
        workbook_add_worksheet(book, "Autre");
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "dd/mm/yyyy");
        lxw_format* bold = workbook_add_format(book);
        format_set_bold(bold);
        format_set_bg_color(bold, 0x215381);
        worksheet_write_string(sheet, 0, 0, "Compte", bold);
        worksheet_write_number(sheet, 1, 0, 42, nullptr);
        worksheet_write_number(sheet, 2, 0, 45000.5, date);
        // 84 is the stored result. Reading the cell must give the formula and not this number.
        worksheet_write_formula_num(sheet, 3, 0, "=A2*2", nullptr, 84);
        worksheet_write_boolean(sheet, 4, 0, 1, nullptr);
        worksheet_merge_range(sheet, 6, 0, 6, 3, "fusion", nullptr);
        // The file is written and the book freed by this call, so it has to come before the load
        // below.
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    auto wb = xlsx::Workbook::load(path);
    EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"Rapport", "Autre"}));
    xlsx::Worksheet* ws = wb.sheet("Rapport");
    EXPECT_EQ(ws->value(1, 1), CellValue{std::string("Compte")});
    EXPECT_TRUE(ws->font(1, 1).bold);
    EXPECT_EQ(ws->value(2, 1), CellValue{std::int64_t{42}});
    EXPECT_EQ(ws->value(3, 1), CellValue{at(2023, 3, 15, 12)});
    EXPECT_EQ(ws->value(4, 1), CellValue{xlsx::Formula{"=A2*2"}});
    EXPECT_EQ(ws->value(5, 1), CellValue{true});
    EXPECT_EQ(ws->merged_ranges(), (std::vector<xlsx::CellRange>{*xlsx::parse_range("A7:D7")}));
    // One edit replaces an existing cell, the other adds B8 in a row below the last one used,
    // A7:D7.
    ws->set_value(2, 1, std::int64_t{43});
    ws->set_value(8, 2, std::string("nouveau"));
    wb.save();
    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet("Rapport")->value(2, 1), CellValue{std::int64_t{43}});
    EXPECT_EQ(back.sheet("Rapport")->value(8, 2), CellValue{std::string("nouveau")});
    EXPECT_EQ(back.sheet("Rapport")->value(1, 1), CellValue{std::string("Compte")});
    if (!xlsx::test::openpyxl_available())
        return;
    auto cells = xlsx::test::openpyxl_dump(path)["sheets"]["Rapport"]["cells"];
    EXPECT_EQ(cells["A2"]["v"], 43);
    EXPECT_EQ(cells["B8"]["v"], "nouveau");
    EXPECT_EQ(cells["A4"]["v"], "=A2*2");
    // Entry 1 is the foreground colour, which is what a solid fill shows. libxlsxwriter writes it
    // with alpha FF, unlike the 00 seen in the openpyxl sample.
    EXPECT_EQ(cells["A1"]["fill"][1], "FF215381");
}

TEST(Workbook, NewStyleCombinationsAreNotDuplicated)
{
    TempDir dir;
    auto wb = xlsx::Workbook::create("s");
    xlsx::Worksheet* ws = wb.sheet("s");
    xlsx::Border thin;
    thin.left.style = thin.right.style = thin.top.style = thin.bottom.style = "thin";
    // Each of the 600 cells is styled in two steps, first the border and then the format, so a
    // layer that added a new entry on each call would leave hundreds behind.
    for (std::uint32_t r = 1; r <= 50; ++r)
        for (std::uint32_t c = 1; c <= 12; ++c) {
            ws->set_border(r, c, thin);
            ws->set_number_format(r, c, "DD/MM/YYYY");
        }
    EXPECT_EQ(ws->style_index(1, 1), ws->style_index(50, 12));
    wb.save(dir / "s.xlsx");
    auto styles = xlsx::test::zip_entries(dir / "s.xlsx")["xl/styles.xml"];
    // Two borders are the default empty one and the thin one; the single number format is the date
    // format.
    EXPECT_NE(styles.find("<borders count=\"2\">"), std::string::npos) << styles;
    EXPECT_NE(styles.find("<numFmts count=\"1\">"), std::string::npos) << styles;
}

TEST(Workbook, StyleIndexMovesTheWholeStyle)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    auto source = make_sample(dir);
    auto wb = xlsx::Workbook::load(source);
    xlsx::Worksheet* ws = wb.sheet("daily-bot");
    auto style = ws->style(6, 6);
    // Only the index is copied, which is enough because both cells are in the same workbook. The
    // value set next must not disturb the style.
    ws->set_style_index(20, 2, ws->style_index(6, 6));
    ws->set_value(20, 2, std::string("moved"));
    EXPECT_EQ(ws->style(20, 2), style);
    wb.save();
    auto cells = xlsx::test::openpyxl_dump(source)["sheets"]["daily-bot"]["cells"];
    auto moved = cells["B20"];
    auto from = cells["F6"];
    // Type and value are left out of the keys, since the two cells hold different texts.
    for (const char* key : {"fill", "font", "border", "align", "protect", "fmt"})
        EXPECT_EQ(moved[key], from[key]) << key;
}

TEST(WorkbookErrors, FailuresComeBackAsKinds)
{
    TempDir dir;
    // Loads the path and expects an xlsx::Error of the given kind with a message that is not
    // empty. A load that succeeds is recorded as a failure, and an exception of another type
    // escapes and fails the test.
    auto expect_kind = [](const std::filesystem::path& p, xlsx::ErrorKind kind) {
        try {
            xlsx::Workbook::load(p);
            ADD_FAILURE() << "loaded " << p;
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), kind) << p << ": " << e.what();
            EXPECT_NE(std::string(e.what()), "");
        }
    };
    expect_kind(dir / "missing.xlsx", xlsx::ErrorKind::Other);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the load.
    std::ofstream(dir / "text.xlsx") << "not a zip";
    expect_kind(dir / "text.xlsx", xlsx::ErrorKind::InvalidWorkbook);
    std::ofstream(dir / "empty.xlsx").close();
    expect_kind(dir / "empty.xlsx", xlsx::ErrorKind::InvalidWorkbook);
    {
        lxw_workbook* book = workbook_new((dir / "zip_without_workbook.zip").c_str());
        workbook_add_worksheet(book, nullptr);
        workbook_close(book);
        // Keep only the content types: a zip that is no workbook.
        int err = 0;
        zip_t* z = zip_open((dir / "zip_without_workbook.zip").c_str(), 0, &err);
        ASSERT_NE(z, nullptr);
        // Just the workbook part is removed, leaving a readable zip whose main part is absent.
        // libzip applies the deletion in zip_close, so the load has to come after it.
        zip_delete(z, static_cast<zip_uint64_t>(zip_name_locate(z, "xl/workbook.xml", 0)));
        zip_close(z);
    }
    expect_kind(dir / "zip_without_workbook.zip", xlsx::ErrorKind::InvalidWorkbook);
    // A FIFO no one writes to is refused at once, never waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0644), 0);
    expect_kind(dir / "pipe.xlsx", xlsx::ErrorKind::Other);
}

TEST(WorkbookErrors, LockFilesOfOtherProgramsRefuseLoadAndSave)
{
    TempDir dir;
    auto path = dir / "to-do-list.xlsx";
    xlsx::Workbook::create("daily-bot").save(path);
    auto original = xlsx::test::zip_entries(path);
    for (const char* lock : {"~$to-do-list.xlsx", ".~lock.to-do-list.xlsx#"}) {
        // This workbook is loaded before the lock file exists, so that save() can be tried with a
        // lock that appeared in between. The load is then tried separately.
        auto wb = xlsx::Workbook::load(path);
        wb.sheet("daily-bot")->set_value(6, 1, std::string("x"));
        std::ofstream(dir / lock) << "user";
        try {
            xlsx::Workbook::load(path);
            ADD_FAILURE() << "loaded with " << lock;
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::PermissionDenied) << lock;
        }
        try {
            wb.save();
            ADD_FAILURE() << "saved with " << lock;
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::PermissionDenied) << lock;
        }
        // The lock must go before the next round, which starts by loading the same file.
        std::filesystem::remove(dir / lock);
        EXPECT_EQ(xlsx::test::zip_entries(path), original);
    }
}

TEST(WorkbookErrors, RefusedFolderLeavesTheFileIntact)
{
    // Root can write to the folder whatever its mode, so the refusal this test needs would never
    // happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores file permissions";
    TempDir dir;
    auto path = dir / "book.xlsx";
    xlsx::Workbook::create("s").save(path);
    auto original = xlsx::test::zip_entries(path);
    auto wb = xlsx::Workbook::load(path);
    wb.sheet("s")->set_value(1, 1, 1.0);
    // The folder loses write permission but book.xlsx keeps its own, so a save that wrote straight
    // into the file would succeed. The refusal is expected because save() needs to create
    // something beside it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    try {
        wb.save();
        ADD_FAILURE() << "saved into a read-only folder";
    } catch (const xlsx::Error& e) {
        EXPECT_EQ(e.kind(), xlsx::ErrorKind::PermissionDenied) << e.what();
    }
    // Permission is given back before the checks, as nothing can be deleted from the folder
    // without it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(xlsx::test::zip_entries(path), original);
    // A single entry means no temporary file stayed behind after the refused save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WorkbookErrors, MissingFolderIsReportedAndNothingIsLeft)
{
    TempDir dir;
    auto wb = xlsx::Workbook::create("s");
    try {
        wb.save(dir / "no" / "such" / "book.xlsx");
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const xlsx::Error& e) {
        EXPECT_EQ(e.kind(), xlsx::ErrorKind::Other) << e.what();
    }
    // Zero entries shows that not even the first missing folder, "no", was created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

} // namespace

namespace {

// Checks that a workbook object stays usable after save(): the second save must write the new row
// and keep the one from the first. The sheet is looked up by name again before each edit.
TEST(Workbook, SavesAgainAfterMoreEdits)
{
    TempDir dir;
    auto path = dir / "twice.xlsx";
    std::filesystem::copy_file(fixture("merged_range.xlsx"), path);
    auto original = xlsx::test::zip_entries(path);
    auto wb = xlsx::Workbook::load(path);
    std::string name = wb.sheet_names().front();
    wb.sheet(name)->set_value(40, 1, std::string("first"));
    wb.save();
    wb.sheet(name)->set_value(41, 1, std::string("second"));
    wb.save();
    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet(name)->value(40, 1), CellValue{std::string("first")});
    EXPECT_EQ(back.sheet(name)->value(41, 1), CellValue{std::string("second")});
    auto after = xlsx::test::zip_entries(path);
    for (const auto& [part, data] : original) {
        // The sheet, the workbook part and the shared strings may change, as new texts and the
        // recalculation flag go there. The other parts must match byte for byte after two saves.
        if (part.find("sheet1.xml") == std::string::npos && part != "xl/workbook.xml" &&
            part != "xl/sharedStrings.xml") {
            EXPECT_EQ(after[part], data) << part;
        }
    }
}

TEST(Workbook, DatesFollowTheWorkbookDateSystem)
{
    TempDir dir;
    auto path = dir / "1904.xlsx";
    std::filesystem::copy_file(fixture("date_1904.xlsx"), path);
    auto wb = xlsx::Workbook::load(path);
    ASSERT_EQ(wb.date_system(), xlsx::DateSystem::Mac1904);
    std::string name = wb.sheet_names().front();
    // The 1904 system counts from a start 1462 days later than the 1900 one, so the moment that is
    // 45000.5 there becomes 43538.5 here.
    wb.sheet(name)->set_value(30, 1, at(2023, 3, 15, 12));
    wb.sheet(name)->set_number_format(30, 1, "DD/MM/YYYY HH:MM");
    wb.save();
    auto sheet = xlsx::test::zip_entries(path)["xl/worksheets/sheet1.xml"];
    // The raw XML is checked because a reload alone would also pass if writing and reading both
    // used the wrong start date.
    EXPECT_NE(sheet.find("<v>43538.5</v>"), std::string::npos);
    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet(name)->value(30, 1), CellValue{at(2023, 3, 15, 12)});
    if (!xlsx::test::openpyxl_available())
        return;
    auto cells = xlsx::test::openpyxl_dump(path)["sheets"][name]["cells"];
    EXPECT_EQ(cells["A30"]["v"], "2023-03-15T12:00:00");
}

} // namespace
