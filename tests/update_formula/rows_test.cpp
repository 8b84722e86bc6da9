// Recomputation, running-task marking and formatting of the task rows, on workbooks built in
// memory and processed with a fixed clock.
#include "support/fake_clock.h"
#include "test_support.h"

#include "../xlsx/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace update_formula {
namespace {

using test::at;
using test::date;
using test::fraction;
using test::Row;
using xlsx::CellValue;

// The letters are one-based column numbers, so a loop from A to L covers the twelve columns of the
// task block, including column 5, which has no constant here.
constexpr std::uint32_t A = 1, B = 2, C = 3, D = 4, F = 6, G = 7, H = 8, I = 9, J = 10, K = 11,
                        L = 12;

std::string done()
{
    return "DONE";
}
std::string planned()
{
    return "PLANNED";
}

// Each test builds a workbook in memory, runs one pass on it and then reads the cells straight
// from that workbook. A worksheet reference taken from the book is valid only while the fixture
// holds that same book.
class RowsTest : public ::testing::Test {
protected:
    // Processes rows written from row 6 at the given instant.
    xlsx::Worksheet& process(const std::vector<Row>& rows, const QDateTime& now)
    {
        // Each call starts from a new book, so nothing from an earlier call can colour the result.
        // It also drops the fixture's hold on the previous book, so a reference returned earlier
        // must not be used after this point.
        book = test::new_todo_book();
        xlsx::Worksheet& ws = test::todo_sheet(*book);
        test::put_rows(ws, 6, rows);
        core::FakeClock clock(now);
        test::run_pass(book, clock, dir / "to-do-list.xlsx");
        return ws;
    }

    // Gives NaN for a cell that is neither a double nor an integer. NaN compares unequal to
    // everything, itself included, so an empty cell or a text makes the caller's expectation fail
    // instead of passing as zero.
    static double number(const xlsx::Worksheet& ws, std::uint32_t r, std::uint32_t c)
    {
        CellValue v = ws.value(r, c);
        if (auto* d = std::get_if<double>(&v))
            return *d;
        // Integers are a separate alternative of the cell value, so without this branch a whole
        // number stored as an integer would read as NaN.
        if (auto* i = std::get_if<std::int64_t>(&v))
            return static_cast<double>(*i);
        return std::nan("");
    }

    // When the cell holds no text, the result is a marker with the cell's actual content, so a
    // failed comparison shows what was there.
    static std::string text(const xlsx::Worksheet& ws, std::uint32_t r, std::uint32_t c)
    {
        CellValue v = ws.value(r, c);
        auto* s = std::get_if<std::string>(&v);
        return s ? *s : std::string("<not text: ") + xlsx::to_text(v) + ">";
    }

    // True only if both the fill and the font match on all twelve cells. False therefore also
    // covers a row that is styled in part, which is why tests of stopped rows check fills and
    // colours directly as well.
    static bool running_style(const xlsx::Worksheet& ws, std::uint32_t r)
    {
        for (std::uint32_t c = A; c <= L; ++c)
            if (ws.fill(r, c) != CONFIG.styles.active_fill ||
                ws.font(r, c) != CONFIG.styles.active_font)
                return false;
        return true;
    }

    xlsx::test::TempDir dir;
    // Kept in the fixture so that the sheet stays alive while a test reads it after the pass.
    std::shared_ptr<xlsx::Workbook> book;
};

TEST_F(RowsTest, RunningTaskShowsMinutesLeftUntilItsEnd)
{
    struct Case {
        QDateTime now;
        const char* remaining; // empty: not running
    };
    // The task runs from 10:00 to 10:30. The start is included and the end is not: at 10:00:00 it
    // runs, at 10:30:00 it has stopped. Minutes left are rounded down, so at 10:12:40 the
    // remaining 17 min 20 s show as 17, and at 10:29:40 the last 20 s show as 0 while the task
    // still counts as running.
    const Case cases[] = {
        {at(2026, 12, 16, 10, 12, 40), "17 min restantes"},
        {at(2026, 12, 16, 10, 0, 0), "30 min restantes"},
        {at(2026, 12, 16, 10, 29, 40), "0 min restantes"},
        {at(2026, 12, 16, 10, 30, 0), ""},
        {at(2026, 12, 16, 9, 59, 59), ""},
        {at(2026, 12, 15, 10, 12, 40), ""}, // the task is tomorrow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        // A single planned row has nothing above it to follow, so it keeps the 10:00 start written
        // here.
        xlsx::Worksheet& ws = process({{.A = date(2026, 12, 16),
                                        .B = fraction(10, 0),
                                        .F = std::string("Rapport"),
                                        .G = 30.0,
                                        .L = planned()}},
                                      c.now);
        const bool running = *c.remaining != '\0';
        // Read as text, so one comparison serves both for the message and for the empty string
        // expected when the task is not running.
        EXPECT_EQ(xlsx::to_text(ws.value(6, K)), c.remaining);
        EXPECT_EQ(running_style(ws, 6), running);
        if (running) {
            EXPECT_EQ(ws.alignment(6, K).horizontal, "center");
        } else {
            // A planned row outside its time slot has no fill and the planned font colour, which
            // tells it apart from a row that merely lost part of the running look.
            EXPECT_EQ(ws.fill(6, A), xlsx::Fill{});
            EXPECT_EQ(ws.font(6, F).color, CONFIG.styles.planned_font.color);
        }
    }
}

TEST_F(RowsTest, PlannedRowsChainFromTheLastDoneRowAndFromEachOther)
{
    xlsx::Worksheet& ws = process(
        {
            {.A = date(2026, 12, 16), .B = fraction(8, 0), .G = 30.0, .L = done()},
            {.A = date(2026, 12, 16), .G = 30.0, .L = planned()},
            {.A = date(2026, 12, 16), .G = 45.0, .L = planned()},
            {.A = date(2026, 12, 17), .G = 20.0, .L = planned()},
        },
        at(2026, 12, 16, 10, 12, 40));
    // The first planned row starts at the current minute, seconds dropped.
    EXPECT_DOUBLE_EQ(number(ws, 7, B), fraction(10, 12));
    // Each end is the start plus the duration, and it becomes the next start on the same date:
    // 10:12 plus 30 minutes is 10:42, and 10:42 plus 45 minutes is 11:27.
    EXPECT_DOUBLE_EQ(number(ws, 7, C), fraction(10, 42));
    EXPECT_DOUBLE_EQ(number(ws, 8, B), fraction(10, 42));
    EXPECT_DOUBLE_EQ(number(ws, 8, C), fraction(11, 27));
    // A later date starts the day at 09:00.
    EXPECT_DOUBLE_EQ(number(ws, 9, B), fraction(9, 0));
    // The end is 10:42 and the clock says 10:12:40, so 29 min 20 s are left, rounded down to 29.
    EXPECT_EQ(text(ws, 7, K), "29 min restantes");
    // The following rows start later than the clock, so they show no remaining time.
    EXPECT_TRUE(xlsx::is_empty(ws.value(8, K)));
    EXPECT_TRUE(xlsx::is_empty(ws.value(9, K)));
}

TEST_F(RowsTest, PlannedRowAfterAnEarlierDateStartsAtNine)
{
    xlsx::Worksheet& ws = process(
        {
            {.A = date(2026, 12, 15), .B = fraction(16, 0), .G = 30.0, .L = done()},
            {.A = date(2026, 12, 16), .B = fraction(13, 0), .G = 30.0, .L = planned()},
        },
        at(2026, 12, 16, 10, 12, 40));
    // The 13:00 written in the row is replaced. After a row of an earlier date the day starts at
    // 09:00, even though the clock already says 10:12, so the current minute is used only when the
    // DONE row above has the same date.
    EXPECT_DOUBLE_EQ(number(ws, 7, B), fraction(9, 0));
    EXPECT_DOUBLE_EQ(number(ws, 7, C), fraction(9, 30));
}

TEST_F(RowsTest, TaskCrossingMidnightRunsAndChainsIntoTheEarlyMorning)
{
    xlsx::Worksheet& ws = process(
        {
            {.A = date(2026, 12, 16), .B = fraction(23, 30), .G = 60.0, .L = planned()},
            {.A = date(2026, 12, 16), .G = 30.0, .L = planned()},
        },
        at(2026, 12, 16, 23, 45, 0));
    // Times are fractions of a day. 23:30 plus 60 minutes is about 1.0208, and the end keeps the
    // whole day instead of wrapping to 00:30; otherwise it would lie before the start and the task
    // would not count as running at 23:45.
    EXPECT_GT(number(ws, 6, C), 1.0);
    EXPECT_EQ(text(ws, 6, K), "45 min restantes");
    EXPECT_TRUE(running_style(ws, 6));
    // The next start does drop the whole day: 1.0208 becomes 0.0208, which is 00:30. The tolerance
    // allows for the rounding this leaves in the last digits.
    EXPECT_NEAR(number(ws, 7, B), fraction(0, 30), 1e-9);
    EXPECT_NEAR(number(ws, 7, C), fraction(1, 0), 1e-9);
}

TEST_F(RowsTest, DatesAreCompletedAndPastPlannedDatesMoveToToday)
{
    xlsx::Worksheet& ws = process(
        {
            {.A = date(2026, 12, 9),
             .B = fraction(9, 0),
             .F = std::string("old done"),
             .L = done()},
            {.F = std::string("undated done"), .L = done()},
            {.A = date(2026, 12, 9), .F = std::string("old plan"), .L = planned()},
            {.F = std::string("undated plan"), .L = planned()},
        },
        at(2026, 12, 16, 10, 12, 40));
    // Sorted: DONE rows first (the undated one carries the earliest date), then PLANNED.
    EXPECT_EQ(text(ws, 6, F), "undated done");
    // This row had no date and now carries today's, yet it stands above the row of 9 December. The
    // order therefore comes from the dates as they were before completion, not from those written
    // in the end.
    EXPECT_EQ(ws.value(6, A), CellValue{date(2026, 12, 16)});
    // A DONE row keeps its past date; moving to today applies to planned rows.
    EXPECT_EQ(ws.value(7, A), CellValue{date(2026, 12, 9)});
    EXPECT_EQ(text(ws, 8, F), "undated plan");
    EXPECT_EQ(ws.value(8, A), CellValue{date(2026, 12, 16)});
    // This is "old plan", moved from 9 December to today. It stays below the undated plan because
    // the sort saw its old date.
    EXPECT_EQ(ws.value(9, A), CellValue{date(2026, 12, 16)});
    for (std::uint32_t r = 6; r <= 9; ++r)
        EXPECT_EQ(ws.number_format(r, A), "DD/MM/YYYY");
}

TEST_F(RowsTest, TaskPanelTextsBecomeADateATimeAndNumbers)
{
    xlsx::Worksheet& ws = process({{.A = std::string("15/12/2026"),
                                    .B = std::string("14:05"),
                                    .F = std::string("Saisie"),
                                    .G = std::string("22,5"),
                                    .L = done()},
                                   {.A = std::string("15/12/2026"),
                                    .B = std::string("16:00"),
                                    .F = std::string("Revue"),
                                    .G = std::int64_t{25},
                                    .L = done()}},
                                  at(2026, 12, 16, 10, 12, 40));
    EXPECT_EQ(ws.value(6, A), CellValue{date(2026, 12, 15)});
    EXPECT_DOUBLE_EQ(number(ws, 6, B), fraction(14, 5));
    // A comma is not taken as a decimal sign, so "22,5" counts as unreadable and gives the default
    // of 15 minutes. The end below follows from that: 14:05 plus 15 minutes is 14:20.
    EXPECT_EQ(ws.value(6, G), CellValue{15.0});
    // The duration in days: 15 minutes out of the 1440 in a day.
    EXPECT_DOUBLE_EQ(number(ws, 6, H), 15.0 / 1440.0);
    EXPECT_DOUBLE_EQ(number(ws, 6, C), fraction(14, 20));
    // The row was given the integer 25. Cell values of different types are unequal, so this also
    // checks that the minutes were stored as a double.
    EXPECT_EQ(ws.value(7, G), CellValue{25.0});
    EXPECT_DOUBLE_EQ(number(ws, 7, C), fraction(16, 25));
    EXPECT_EQ(ws.number_format(6, B), "HH:MM");
    EXPECT_EQ(ws.number_format(6, C), "HH:MM");
    EXPECT_EQ(ws.number_format(6, H), "[HH]:MM:SS");
    EXPECT_EQ(ws.number_format(6, J), "0.00");
    // The formula must name the row where the task ends up after the sort, here row 7.
    EXPECT_EQ(ws.value(7, D), CellValue{xlsx::Formula{formula_for_row(CONFIG.formulas.D, 7)}});
    EXPECT_EQ(ws.value(7, J), CellValue{xlsx::Formula{"=G7/60"}});
}

TEST_F(RowsTest, InvalidDurationsFallBackToFifteenMinutes)
{
    // Empty, unreadable, infinite and overflowing values give 15 minutes, while finite numbers are
    // kept, negative ones included. Text may have spaces around it and underscores between digits,
    // so " 1_0.5 " reads as 10.5. The number 22.5 is kept, unlike the text "22,5".
    const std::vector<std::pair<CellValue, double>> cases = {
        {CellValue{}, 15.0},
        {std::string("abc"), 15.0},
        {std::string("22,5"), 15.0},
        {std::string("nan"), 15.0},
        {std::string("NaN"), 15.0},
        {std::string("-inf"), 15.0},
        {std::string(" Infinity "), 15.0},
        {std::string("+INF"), 15.0},
        {std::string("1e400"), 15.0},
        {std::string("1e-400"), 0.0}, // too small for a double, so zero minutes
        {std::string("30"), 30.0},
        {std::string(" 1_0.5 "), 10.5},
        {22.5, 22.5},
        {std::int64_t{-5}, -5.0},
    };
    std::vector<Row> rows;
    for (const auto& c : cases)
        rows.push_back({.A = date(2026, 12, 1), .G = c.first, .L = done()});
    xlsx::Worksheet& ws = process(rows, at(2026, 12, 16, 10, 12, 40));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // The rows share status and date and have no priority, so they tie in the sort and stay in
        // input order. Case k is thus found in row 6 + k; for example " 1_0.5 ", case 11, is in
        // row 17.
        const auto r = static_cast<std::uint32_t>(6 + k);
        EXPECT_EQ(ws.value(r, G), CellValue{cases[k].second}) << xlsx::to_text(cases[k].first);
        EXPECT_DOUBLE_EQ(number(ws, r, H), cases[k].second / 1440.0);
    }
}

TEST_F(RowsTest, PrioritiesAndStatusesAreCompleted)
{
    // Valid priorities are 1 to 3, and anything else becomes 1 rather than the nearest bound, so 4
    // gives 1 and not 3. A number loses its decimals (2.9 gives 2), but a text must be a whole
    // number: " 3 " is accepted and "2.0" is not.
    const std::vector<std::pair<CellValue, std::int64_t>> planned_cases = {
        {std::int64_t{2}, 2},    {2.9, 2},
        {std::string(" 3 "), 3}, {std::int64_t{0}, 1},
        {std::int64_t{4}, 1},    {std::string("high"), 1},
        {CellValue{}, 1},        {std::string("2.0"), 1},
    };
    std::vector<Row> rows;
    // Distinct dates keep the rows in this order through the sort.
    int day = 20;
    for (const auto& c : planned_cases)
        rows.push_back({.A = date(2026, 12, day++), .I = c.first, .L = std::string(" planned ")});
    rows.push_back({.A = date(2026, 12, 1), .I = std::int64_t{2}, .L = std::string(" done ")});
    rows.push_back({.A = date(2026, 12, 2), .L = std::string("done")});
    rows.push_back({.A = date(2026, 12, 28)});
    xlsx::Worksheet& ws = process(rows, at(2026, 12, 16, 10, 12, 40));

    EXPECT_EQ(text(ws, 6, L), "DONE");
    EXPECT_TRUE(xlsx::is_empty(ws.value(6, I)));
    // The text format is set where a priority was actually cleared. Row 7 had none, so its format
    // stays as it was.
    EXPECT_EQ(ws.number_format(6, I), "@");
    EXPECT_TRUE(xlsx::is_empty(ws.value(7, I)));
    EXPECT_EQ(ws.number_format(7, I), "General");
    for (std::size_t k = 0; k < planned_cases.size(); ++k) {
        // The two DONE rows take rows 6 and 7, so the eight planned cases fill rows 8 to 15 and
        // the row without status comes last, in row 16.
        const auto r = static_cast<std::uint32_t>(8 + k);
        EXPECT_EQ(ws.value(r, I), CellValue{planned_cases[k].second})
            << xlsx::to_text(planned_cases[k].first);
        EXPECT_EQ(ws.number_format(r, I), "0");
        EXPECT_EQ(text(ws, r, L), "PLANNED");
    }
    // A row without status became a planned task with the default priority.
    EXPECT_EQ(text(ws, 16, L), "PLANNED");
    EXPECT_EQ(ws.value(16, I), CellValue{std::int64_t{1}});
}

TEST_F(RowsTest, SortsByStatusDateAndHighestPriorityKeepingTies)
{
    auto row = [](const char* name, const char* status, int day, CellValue priority) {
        return Row{.A = date(2026, 12, day),
                   .F = std::string(name),
                   .I = std::move(priority),
                   .L = std::string(status)};
    };
    // The planned dates all lie after the clock's day, so none of them is moved to today.
    xlsx::Worksheet& ws = process(
        {
            row("p-18-low", "PLANNED", 18, std::int64_t{1}),
            row("p-18-high", "PLANNED", 18, std::int64_t{3}),
            row("d-14-x", "DONE", 14, std::string("x")),
            row("d-14-3", "DONE", 14, std::int64_t{3}),
            row("p-17-2a", "PLANNED", 17, std::int64_t{2}),
            row("d-14-1", "DONE", 14, std::int64_t{1}),
            row("p-17-2b", "PLANNED", 17, std::string("2")),
            row("d-10", "DONE", 10, CellValue{}),
        },
        at(2026, 12, 16, 10, 12, 40));
    // Within a date the higher priority comes first and an unreadable one, "x", comes last. The
    // text "2" ranks equal to the number 2, so p-17-2a and p-17-2b keep their input order.
    // Priorities of DONE rows count here too, although the pass empties them, so the sort has to
    // come before the emptying.
    const char* expected[] = {"d-10",    "d-14-3",  "d-14-1",    "d-14-x",
                              "p-17-2a", "p-17-2b", "p-18-high", "p-18-low"};
    for (std::uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(text(ws, 6 + k, F), expected[k]) << "row " << 6 + k;
}

TEST_F(RowsTest, RowsThatStopRunningLoseTheRunningLook)
{
    // Built by hand instead of through process, because the old styles must be in place before the
    // pass runs.
    book = test::new_todo_book();
    xlsx::Worksheet& ws = test::todo_sheet(*book);
    test::put_rows(ws, 6,
                   {{.A = date(2026, 12, 15), .B = fraction(8, 0), .G = 30.0, .L = done()},
                    {.A = date(2026, 12, 16), .B = fraction(8, 30), .G = 30.0, .L = planned()},
                    {.A = date(2026, 12, 16), .B = fraction(14, 0), .G = 30.0, .L = planned()}});
    // Rows 6 and 7 ran in an earlier pass; row 8 has a fill chosen by the user and a bold font.
    for (std::uint32_t c = A; c <= L; ++c) {
        ws.set_fill(6, c, CONFIG.styles.active_fill);
        ws.set_font(6, c, CONFIG.styles.active_font);
        ws.set_fill(7, c, CONFIG.styles.active_fill);
        ws.set_font(7, c, CONFIG.styles.active_font);
    }
    xlsx::Fill yellow;
    yellow.pattern_type = "solid";
    yellow.fg_color = xlsx::Color::from_rgb("FFFF00");
    xlsx::Font bold;
    bold.name = "Arial";
    bold.bold = true;
    bold.color = xlsx::Color::from_rgb("FF0000");
    ws.set_fill(8, F, yellow);
    ws.set_font(8, F, bold);
    // Row 7 is not running at this time: it follows a row of an earlier date, so it starts at
    // 09:00 and ends at 09:30.
    core::FakeClock clock(at(2026, 12, 16, 10, 12, 40));
    test::run_pass(book, clock, dir / "to-do-list.xlsx");

    for (std::uint32_t c = A; c <= L; ++c) {
        EXPECT_EQ(ws.fill(6, c), xlsx::Fill{});
        // A finished row must not keep white text on no fill.
        EXPECT_EQ(ws.font(6, c).color, std::nullopt);
        EXPECT_EQ(ws.fill(7, c), xlsx::Fill{});
        EXPECT_EQ(ws.font(7, c).color, CONFIG.styles.planned_font.color);
    }
    // The user's own fill is cleared as well; a planned row that is not running ends without any
    // fill.
    EXPECT_EQ(ws.fill(8, F), xlsx::Fill{});
    // Only the colour changes. Comparing the whole font shows that the name and the bold setting
    // survive.
    xlsx::Font expected = bold;
    expected.color = CONFIG.styles.planned_font.color;
    EXPECT_EQ(ws.font(8, F), expected);
}

TEST_F(RowsTest, AlignmentIsCentredExceptTheTaskNameAndBordersCoverTheBlock)
{
    book = test::new_todo_book();
    xlsx::Worksheet& ws = test::todo_sheet(*book);
    test::put_rows(ws, 6,
                   {{.A = date(2026, 12, 1), .F = std::string("a"), .L = done()},
                    {.A = date(2026, 12, 2), .F = std::string("b"), .L = done()}});
    // The same alignment goes on a date cell and on a task name, to show that centring replaces
    // only the horizontal part and keeps the vertical one and the wrapping.
    xlsx::Alignment top_wrapped;
    top_wrapped.horizontal = "left";
    top_wrapped.vertical = "top";
    top_wrapped.wrap_text = true;
    ws.set_alignment(6, A, top_wrapped);
    ws.set_alignment(6, F, top_wrapped);
    // Column 13 lies just right of the block. With a value in it, the checks below look at a
    // filled cell that the pass leaves unstyled.
    ws.set_value(6, 13, std::string("outside"));
    core::FakeClock clock(at(2026, 12, 16, 10, 12, 40));
    test::run_pass(book, clock, dir / "to-do-list.xlsx");

    xlsx::Alignment centred = top_wrapped;
    centred.horizontal = "center";
    EXPECT_EQ(ws.alignment(6, A), centred);
    EXPECT_EQ(ws.alignment(6, F), top_wrapped);
    EXPECT_EQ(ws.alignment(7, G).horizontal, "center");
    for (std::uint32_t r = 6; r <= 7; ++r)
        for (std::uint32_t c = A; c <= L; ++c)
            EXPECT_EQ(ws.border(r, c), CONFIG.styles.default_border) << r << "," << c;
    EXPECT_EQ(ws.border(5, A), xlsx::Border{});
    EXPECT_EQ(ws.border(6, 13), xlsx::Border{});
    EXPECT_EQ(ws.alignment(6, 13), xlsx::Alignment{});
}

TEST_F(RowsTest, StartsOfMidnightOrNoneLeaveTheRowWithoutTimes)
{
    xlsx::Worksheet& ws = process(
        {
            {.A = date(2026, 12, 16), .B = 0.0, .G = 30.0, .L = planned()},
            {.A = date(2026, 12, 16), .B = fraction(0, 0), .G = 30.0, .L = done()},
        },
        at(2026, 12, 16, 0, 10, 0));
    // Sorted: the DONE row first; the planned row then follows the DONE row at the current
    // minute.
    EXPECT_TRUE(xlsx::is_empty(ws.value(6, B)));
    // A start of 0.0 counts as no start, so there is no end to compute either, and the end cell
    // gets the text format instead of HH:MM.
    EXPECT_TRUE(xlsx::is_empty(ws.value(6, C)));
    EXPECT_EQ(ws.number_format(6, C), "@");
    EXPECT_EQ(ws.number_format(6, B), "HH:MM");
    EXPECT_DOUBLE_EQ(number(ws, 7, B), fraction(0, 10));
    EXPECT_TRUE(running_style(ws, 7));

    // Without a row above to follow, a planned task with no start gets none; the current time is
    // not filled in. This call replaces the book, so the checks on the first sheet have to come
    // before it.
    xlsx::Worksheet& alone =
        process({{.A = date(2026, 12, 16), .G = 30.0, .L = planned()}}, at(2026, 12, 16, 9, 0));
    EXPECT_TRUE(xlsx::is_empty(alone.value(6, B)));
    EXPECT_TRUE(xlsx::is_empty(alone.value(6, C)));
    EXPECT_EQ(alone.number_format(6, C), "@");
}

} // namespace
} // namespace update_formula
