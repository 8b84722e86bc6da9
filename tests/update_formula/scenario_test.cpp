// One pass over a workbook made by openpyxl, read back by openpyxl: what another reader of the
// saved file sees, and that the rest of the workbook is left alone.
#include "support/fake_clock.h"
#include "test_support.h"

#include "../xlsx/test_support.h"

#include <gtest/gtest.h>

namespace update_formula {
namespace {

using nlohmann::json;

// What openpyxl should report for one task row, in the text forms its view uses. An empty priority
// stands for an empty cell, and a null remaining text means that the task is not running.
struct ExpectedRow {
    const char* name;
    const char* date;
    const char* start;
    const char* end;
    double minutes;
    std::optional<int> priority;
    const char* status;
    const char* remaining;
};

TEST(OpenpyxlScenario, SavedWorkbookReadsBackCompletedSortedAndFormatted)
{
    KA_REQUIRE_OPENPYXL();
    xlsx::test::TempDir dir;
    const auto path = dir / "to-do-list.xlsx";
    ASSERT_TRUE(test::run_todo_tool({"build-scenario", path.string()}));
    const json before = test::openpyxl_view(path);
    // The pass saves over the same path, so both the view and the raw parts have to be taken
    // before it runs.
    const auto parts_before = xlsx::test::zip_entries(path);

    core::FakeClock clock(test::at(2026, 12, 16, 10, 12, 40));
    ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file();

    const json after = test::openpyxl_view(path);
    const auto parts_after = xlsx::test::zip_entries(path);
    // Stops the test if the view could not be read, since the lookups by key below need an object.
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after["sheetnames"], before["sheetnames"]);
    for (const char* other : {"BASE DE DONNEE", "Notes"})
        EXPECT_EQ(after["sheets"][other], before["sheets"][other]) << other;
    // Compares the raw XML, which is stricter than the view above: a part rewritten with the same
    // meaning would still fail.
    for (const char* part : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"})
        EXPECT_EQ(parts_after.at(part), parts_before.at(part)) << part;

    const json& sheet = after["sheets"]["daily-bot"];
    const json& old_sheet = before["sheets"]["daily-bot"];
    EXPECT_EQ(sheet["merged"], json::array({"A1:L3"}));
    // The tasks fill rows 6 to 13 of columns A to L. These cells lie above, below and to the right
    // of that block.
    for (const char* untouched : {"A1", "A5", "F5", "L5", "N6", "F14", "G14"})
        EXPECT_EQ(sheet["cells"][untouched], old_sheet["cells"][untouched]) << untouched;

    // DONE rows come first, by date. Revue ends at 10:00, but the first planned row starts at the
    // current minute, 10:12, and the others chain from it: 10:27, 11:12, 11:42, 11:52. Bilan has a
    // later date and starts at 09:00. At 10:12:40 Appel has 14 min 20 s left, shown as 14.
    const ExpectedRow rows[] = {
        {"Archivage", "2026-12-14", "12:00:00", "12:15:00", 15, {}, "DONE", nullptr},
        {"Saisie", "2026-12-15", "14:05:00", "14:20:00", 15, {}, "DONE", nullptr},
        {"Revue", "2026-12-16", "09:00:00", "10:00:00", 60, {}, "DONE", nullptr},
        {"Appel", "2026-12-16", "10:12:00", "10:27:00", 15, 1, "PLANNED", "14 min restantes"},
        {"Relance client", "2026-12-16", "10:27:00", "11:12:00", 45, 3, "PLANNED", nullptr},
        {"Rapport TVA", "2026-12-16", "11:12:00", "11:42:00", 30, 2, "PLANNED", nullptr},
        {"Courrier", "2026-12-16", "11:42:00", "11:52:00", 10, 1, "PLANNED", nullptr},
        {"Bilan", "2026-12-17", "09:00:00", "09:20:00", 20, 1, "PLANNED", nullptr},
    };
    const json no_fill = json::array({nullptr, "00000000"});
    const json thin = json::array({"thin", "thin", "thin", "thin"});
    for (int k = 0; k < 8; ++k) {
        const ExpectedRow& e = rows[k];
        const std::string r = std::to_string(6 + k);
        SCOPED_TRACE(std::string("row ") + r + " " + e.name);
        // With at(), a cell absent from the view throws and fails the test, whereas [] with an
        // absent key on a const JSON object is undefined behaviour.
        auto cell = [&](const char* col) -> const json& { return sheet.at("cells").at(col + r); };
        EXPECT_EQ(cell("F")["value"], e.name);
        // openpyxl chooses the type of a numeric cell from its number format, so the type checks
        // for dates, times and durations depend on the right format being saved too.
        EXPECT_EQ(cell("A")["type"], "datetime");
        EXPECT_EQ(cell("A")["value"], std::string(e.date) + "T00:00:00");
        EXPECT_EQ(cell("A")["format"], "DD/MM/YYYY");
        EXPECT_EQ(cell("B")["type"], "time");
        EXPECT_EQ(cell("B")["value"], e.start);
        EXPECT_EQ(cell("B")["format"], "HH:MM");
        EXPECT_EQ(cell("C")["value"], e.end);
        EXPECT_EQ(cell("C")["format"], "HH:MM");
        EXPECT_EQ(cell("D")["type"], "formula");
        EXPECT_EQ(cell("D")["value"], formula_for_row(CONFIG.formulas.D, 6 + k));
        // The reader may give a whole number of minutes as an integer or a float, so both are
        // accepted and the value is compared as a double.
        EXPECT_TRUE(cell("G")["type"] == "int" || cell("G")["type"] == "float");
        EXPECT_EQ(cell("G")["value"].get<double>(), e.minutes);
        EXPECT_EQ(cell("H")["type"], "timedelta");
        // The view gives durations in seconds, so 15 minutes read as 900.
        EXPECT_DOUBLE_EQ(cell("H")["value"].get<double>(), e.minutes * 60);
        EXPECT_EQ(cell("H")["format"], "[HH]:MM:SS");
        EXPECT_EQ(cell("J")["value"], "=G" + r + "/60");
        EXPECT_EQ(cell("J")["format"], "0.00");
        EXPECT_EQ(cell("L")["value"], e.status);
        if (e.priority) {
            EXPECT_EQ(cell("I")["type"], "int");
            EXPECT_EQ(cell("I")["value"], *e.priority);
            EXPECT_EQ(cell("I")["format"], "0");
        } else {
            EXPECT_EQ(cell("I")["value"], nullptr);
        }
        // The null pointer is turned into a JSON null by hand, because building a JSON string from
        // it would be undefined.
        EXPECT_EQ(cell("K")["value"], e.remaining ? json(e.remaining) : json(nullptr));

        const bool running = e.remaining != nullptr;
        const bool planned = std::string(e.status) == "PLANNED";
        const json fill = running ? json::array({"solid", "00215381"}) : no_fill;
        // DONE rows keep their font, the default one of openpyxl (theme colour 1), except the
        // row that kept the running colour from an earlier pass: back to no colour.
        const json done_colour = k == 2 ? json(nullptr) : json("theme:1");
        // Running is tested first because the running row is also PLANNED and would otherwise be
        // expected in the planned colour.
        const json colour = running ? json("00FFFFFF") : (planned ? json("00165BD8") : done_colour);
        for (char c = 'A'; c <= 'L'; ++c) {
            const std::string col(1, c);
            const json& x = cell(col.c_str());
            EXPECT_EQ(x["fill"], fill) << col;
            EXPECT_EQ(x["font"]["color"], colour) << col;
            EXPECT_EQ(x["border"], thin) << col;
            // The task name keeps the horizontal alignment it had.
            if (c != 'F') {
                EXPECT_EQ(x["align"][0], "center") << col;
            }
        }
    }
    // Styles the rows brought with them.
    const json& cells = sheet["cells"];
    EXPECT_EQ(cells["I8"]["format"], "@");       // a DONE row's priority was emptied
    EXPECT_EQ(cells["I6"]["format"], "General"); // an empty one is left alone
    // Addresses here are those after the sort, so row 9 is Appel. Its name stays left-aligned,
    // while its date cell is centred and keeps its top alignment and wrapping.
    EXPECT_EQ(cells["F9"]["align"], json::array({"left", "top", false}));
    EXPECT_EQ(cells["A9"]["align"], json::array({"center", "top", true}));
    // Row 11 is Rapport TVA: its font took the planned colour but kept its name and weight.
    EXPECT_EQ(cells["F11"]["font"]["name"], "Arial");
    EXPECT_EQ(cells["F11"]["font"]["bold"], true);
    for (const char* outside : {"A5", "F14", "G14", "N6"})
        EXPECT_EQ(cells.at(outside)["border"], json::array({nullptr, nullptr, nullptr, nullptr}))
            << outside;
}

} // namespace
} // namespace update_formula
