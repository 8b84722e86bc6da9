// What the user attached to a task row (comments, links, the row's height) stays with the task
// when the pass sorts the rows; openpyxl reads the saved workbook back.
#include "support/fake_clock.h"
#include "test_support.h"

#include "../xlsx/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace update_formula {
namespace {

using nlohmann::json;

json notes_view(const std::filesystem::path& workbook)
{
    auto out = test::run_todo_tool({"dump-notes", workbook.string()});
    return out ? json::parse(*out) : json();
}

// Runs one pass at a fixed time on a workbook the openpyxl tool builds with `command`; gives the
// notes view before and after.
std::pair<json, json> pass_over(const std::string& command, const std::filesystem::path& path)
{
    EXPECT_TRUE(test::run_todo_tool({command, path.string()}));
    json before = notes_view(path);
    core::FakeClock clock(test::at(2026, 12, 16, 10, 0));
    EXPECT_TRUE(ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file());
    return {std::move(before), notes_view(path)};
}

// The note shape of a comment cell ("F9"), as the view lists them; null when none.
json shape_of(const json& view, const std::string& cell)
{
    const auto ref = xlsx::parse_cell_ref(cell);
    for (const auto& s : view["shapes"])
        if (s["row"] == ref->row - 1 && s["column"] == ref->column - 1)
            return s;
    return nullptr;
}

TEST(TaskRowNotes, CommentsLinksAndHeightsFollowTheirTaskThroughTheSort)
{
    KA_REQUIRE_OPENPYXL();
    xlsx::test::TempDir dir;
    const auto [before, after] = pass_over("build-notes", dir / "to-do-list.xlsx");
    ASSERT_TRUE(before.is_object());
    ASSERT_TRUE(after.is_object());

    // DONE before PLANNED, then by date: four of the six tasks change rows.
    const std::vector<std::string> order{"Saisie",      "Archivage",      "Revue",
                                         "Rapport TVA", "Relance client", "Bilan"};
    int moved = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string& name = order[k];
        SCOPED_TRACE(name);
        const int was = before["names"][name];
        const int now = after["names"][name];
        ASSERT_EQ(now, 6 + static_cast<int>(k));
        moved += was != now;
        const std::string o = std::to_string(was), n = std::to_string(now);
        EXPECT_EQ(after["comments"]["F" + n], "Note: " + name);
        EXPECT_EQ(after["threads"]["F" + n], "Note: " + name);
        EXPECT_EQ(after["links"]["E" + n], before["links"]["E" + o]);
        EXPECT_EQ(after["heights"][n], before["heights"][o]);
        // The note's box keeps its place around the cell: from the row above to three below.
        const json shape = shape_of(after, "F" + n);
        ASSERT_TRUE(shape.is_object());
        EXPECT_EQ(shape["anchor"][2], now - 2);
        EXPECT_EQ(shape["anchor"][6], now + 2);
        json columns = shape_of(before, "F" + o)["anchor"];
        columns[2] = now - 2;
        columns[6] = now + 2;
        EXPECT_EQ(shape["anchor"], columns);
    }
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(after["comments"].size(), before["comments"].size());
    EXPECT_EQ(after["shapes"].size(), before["shapes"].size());

    // Above the block and right of its columns, nothing moves.
    for (const char* cell : {"F4", "N7"}) {
        EXPECT_EQ(after["comments"][cell], before["comments"][cell]) << cell;
        EXPECT_EQ(after["threads"][cell], before["threads"][cell]) << cell;
        EXPECT_EQ(shape_of(after, cell), shape_of(before, cell)) << cell;
    }
    for (const char* cell : {"A4", "N8"})
        EXPECT_EQ(after["links"][cell], before["links"][cell]) << cell;
}

TEST(TaskRowNotes, ALinkOverTwoTasksStaysWhereItWasAndIsLoggedOnce)
{
    KA_REQUIRE_OPENPYXL();
    xlsx::test::TempDir dir;
    const auto path = dir / "to-do-list.xlsx";
    ka_test::LogCapture log;
    const auto [before, after] = pass_over("build-notes-spanning", path);
    ASSERT_TRUE(after.is_object());

    const auto lines = log.lines_with("hyperlink E6:E7");
    ASSERT_EQ(lines.size(), 1u) << log.all();
    EXPECT_NE(lines[0].find("WARNING"), std::string::npos);
    const std::string sheet = xlsx::test::zip_entries(path).at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("ref=\"E6:E7\""), std::string::npos);
    // The other tasks' links still follow them.
    const int rapport = after["names"]["Rapport TVA"];
    EXPECT_EQ(after["links"]["E" + std::to_string(rapport)], "https://example.com/Rapport-TVA");
    EXPECT_EQ(after["comments"]["F" + std::to_string(rapport)], "Note: Rapport TVA");
}

// Rows whose notes cannot be moved keep their order rather than lose their notes; the rest of
// the pass is done.
TEST(TaskRowNotes, ANoteDrawingThatCannotBeReadKeepsTheRowsInTheirOrder)
{
    KA_REQUIRE_OPENPYXL();
    xlsx::test::TempDir dir;
    ka_test::LogCapture log;
    const auto [before, after] = pass_over("build-notes-damaged", dir / "to-do-list.xlsx");
    ASSERT_TRUE(after.is_object());

    EXPECT_EQ(after["names"], before["names"]);
    EXPECT_EQ(after["comments"], before["comments"]);
    EXPECT_EQ(after["links"], before["links"]);
    EXPECT_EQ(after["heights"], before["heights"]);
    const auto lines = log.lines_with("the rows keep their order");
    ASSERT_EQ(lines.size(), 1u) << log.all();
    EXPECT_NE(lines[0].find("ERROR"), std::string::npos);
    const json view = test::openpyxl_view(dir / "to-do-list.xlsx");
    EXPECT_EQ(view["sheets"]["daily-bot"]["cells"]["J6"]["value"], "=G6/60");
}

// A workbook without comments or links: the pass leaves every part it does not edit, and the
// sheet's text after its cell table, as they were.
TEST(TaskRowNotes, AWorkbookWithoutNotesKeepsItsOtherPartsByteForByte)
{
    KA_REQUIRE_OPENPYXL();
    xlsx::test::TempDir dir;
    const auto path = dir / "to-do-list.xlsx";
    ASSERT_TRUE(test::run_todo_tool({"build-scenario", path.string()}));
    const auto parts_before = xlsx::test::zip_entries(path);
    core::FakeClock clock(test::at(2026, 12, 16, 10, 12, 40));
    ASSERT_TRUE(ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file());
    const auto parts_after = xlsx::test::zip_entries(path);

    std::set<std::string> edited{"xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/styles.xml",
                                 "xl/sharedStrings.xml"};
    // openpyxl writes its texts inline: the shared strings come new, and are registered.
    if (!parts_before.count("xl/sharedStrings.xml"))
        edited.insert({"[Content_Types].xml", "xl/_rels/workbook.xml.rels"});
    for (const auto& [name, text] : parts_before)
        if (!edited.count(name)) {
            ASSERT_TRUE(parts_after.count(name)) << name;
            EXPECT_EQ(parts_after.at(name), text) << name;
        }
    for (const auto& [name, text] : parts_after)
        EXPECT_TRUE(parts_before.count(name) || edited.count(name)) << name;
    auto after_table = [](const std::string& sheet) {
        return sheet.substr(sheet.find("</sheetData>"));
    };
    EXPECT_EQ(after_table(parts_after.at("xl/worksheets/sheet1.xml")),
              after_table(parts_before.at("xl/worksheets/sheet1.xml")));
}

} // namespace
} // namespace update_formula
