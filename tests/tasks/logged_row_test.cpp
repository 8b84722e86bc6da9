#include "tasks/logged_row.h"

#include "core/file_lock.h"
#include "tasks/pending_rows.h"
#include "tasks/time_log_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace tasks {
namespace {

namespace fs = std::filesystem;
using namespace tasks::test;
using namespace std::chrono;

fs::path todo_path(const TempDir& dir)
{
    return dir / "todofiles" / "to-do-list.xlsx";
}

// The task names in column F, each with how many rows hold it.
std::map<std::string, int> names_in_sheet(const fs::path& path)
{
    std::map<std::string, int> names;
    xlsx::Workbook book = xlsx::Workbook::load(path);
    const xlsx::Worksheet* ws = book.sheet(CONFIG.sheet_name);
    for (std::uint32_t r = CONFIG.data_start_row; r <= ws->max_row(); ++r) {
        const xlsx::CellValue name = ws->value(r, CONFIG.col_indices.F);
        if (const auto* text = std::get_if<std::string>(&name))
            ++names[*text];
    }
    return names;
}

// The crash: the workbook was saved with the rows, the pending file was not updated. The next
// start writes what the pending file holds; the rows already in the sheet are not doubled.
TEST(LoggedRow, RowsSavedJustBeforeACrashAreNotWrittenAgain)
{
    TempDir dir;
    const fs::path path = todo_path(dir);
    const std::vector<TimeLogRow> ended = {row("Saisie"), row("Revue", "3.25"),
                                           row("Bilan", "", "06/03/2025", "")};
    const PendingRows pending(pending_rows_file(path));
    ASSERT_TRUE(pending.store(ended));
    for (std::size_t i = 0; i < 2; ++i)
        ASSERT_EQ(save_and_process_excel(ended[i], path, Output{}), WriteOutcome::Saved);

    // The next start.
    Pane pane;
    std::vector<TimeLogRow> left = pending.load();
    ASSERT_EQ(left, ended);
    while (!left.empty() &&
           save_and_process_excel(left.front(), path, pane.output()) == WriteOutcome::Saved) {
        left.erase(left.begin());
        ASSERT_TRUE(pending.store(left));
    }

    EXPECT_TRUE(left.empty());
    EXPECT_EQ(names_in_sheet(path),
              (std::map<std::string, int>{{"Saisie", 1}, {"Revue", 1}, {"Bilan", 1}}));
    EXPECT_EQ(pane.text(), "Processing task 'Saisie' (Attempt 1)... "
                           "✅ Task 'Saisie' was already saved (Row 6).\n"
                           "Processing task 'Revue' (Attempt 1)... "
                           "✅ Task 'Revue' was already saved (Row 7).\n"
                           "Processing task 'Bilan' (Attempt 1)... "
                           "✅ Task 'Bilan' processed and saved (Row 8).\n");
    EXPECT_FALSE(fs::exists(pending.file()));
}

// What makes a row the same task, in the forms the cells take as written by the time log and
// after a to-do pass turned the day and the start into a date and a time of day.
TEST(LoggedRow, SameTaskWhateverFormTheCellsTook)
{
    const xlsx::CellValue day_text = std::string("05/03/2025");
    const xlsx::CellValue day_date = xlsx::Date{year{2025}, March, day{5}};
    const xlsx::CellValue day_stamp = xlsx::DateTime{local_days{year{2025} / March / 5}};
    const xlsx::CellValue start_text = std::string("09:05");
    const xlsx::CellValue start_time = xlsx::TimeOfDay{hours{9} + minutes{5}};
    const xlsx::CellValue start_fraction = (9 * 60 + 5) / 1440.0;
    struct Case {
        std::string label;
        xlsx::CellValue a, b, f, g;
        bool same;
    };
    const std::string name = "Saisie";
    const std::vector<Case> cases = {
        {"as written", day_text, start_text, name, 12.5, true},
        {"after a pass", day_date, start_time, name, 12.5, true},
        {"day with a time", day_stamp, start_fraction, name, 12.5, true},
        {"duration rounded the same", day_text, start_text, name, 12.504, true},
        {"another duration", day_text, start_text, name, 12.51, false},
        {"no duration", day_text, start_text, name, xlsx::CellValue{}, false},
        {"another name", day_text, start_text, std::string("Saisie TVA"), 12.5, false},
        {"another day", xlsx::Date{year{2025}, March, day{6}}, start_text, name, 12.5, false},
        {"another minute", day_text, xlsx::TimeOfDay{hours{9} + minutes{6}}, name, 12.5, false},
        {"no start", day_text, xlsx::CellValue{}, name, 12.5, false},
        {"no day", xlsx::CellValue{}, start_text, name, 12.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        xlsx::Workbook book = xlsx::Workbook::create("daily-bot");
        xlsx::Worksheet* ws = book.sheet("daily-bot");
        ws->set_value(9, 1, c.a);
        ws->set_value(9, 2, c.b);
        ws->set_value(9, 6, c.f);
        ws->set_value(9, 7, c.g);

        EXPECT_EQ(holds_logged_row(*ws, 9, row(name, "12.50")), c.same);
        EXPECT_EQ(find_logged_row(*ws, row(name, "12.50")),
                  c.same ? std::optional<std::uint32_t>(9) : std::nullopt);
    }
}

TEST(LoggedRow, RowsWithoutDurationOrStartMatchEmptyCells)
{
    xlsx::Workbook book = xlsx::Workbook::create("daily-bot");
    xlsx::Worksheet* ws = book.sheet("daily-bot");
    ws->set_value(6, 1, std::string("05/03/2025"));
    ws->set_value(6, 6, std::string("Bilan"));
    ws->set_value(7, 1, std::string("05/03/2025"));
    ws->set_value(7, 6, std::string("Bilan"));
    ws->set_value(7, 7, std::string("abc"));

    EXPECT_EQ(find_logged_row(*ws, row("Bilan", "", "05/03/2025", "")), 6u);
    EXPECT_EQ(find_logged_row(*ws, row("Bilan", "abc", "05/03/2025", "")), 7u);
    EXPECT_EQ(find_logged_row(*ws, row("Bilan", "", "05/03/2025", "09:05")), std::nullopt);
    TimeLogRow nameless = row("Bilan", "", "05/03/2025", "");
    nameless.erase("TACHES");
    EXPECT_EQ(find_logged_row(*ws, nameless), std::nullopt);
}

// Two writers on one workbook at once (two copies of the program, or the time log and a to-do
// pass): each load-modify-save waits for the other, and every row is kept.
TEST(LoggedRow, TwoWritersAtOnceKeepEveryRow)
{
    TempDir dir;
    const fs::path path = todo_path(dir);
    ASSERT_EQ(save_and_process_excel(row("Start"), path, Output{}), WriteOutcome::Saved);
    constexpr int kRows = 12;
    std::atomic<int> kept{0};
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kRows; ++i)
            if (save_and_process_excel(row(prefix + std::to_string(i)), path, Output{}) !=
                WriteOutcome::Saved)
                ++kept;
    };
    std::thread first(writer, "A");
    std::thread second(writer, "B");
    first.join();
    second.join();

    EXPECT_EQ(kept, 0);
    std::map<std::string, int> expected{{"Start", 1}};
    for (int i = 0; i < kRows; ++i) {
        expected["A" + std::to_string(i)] = 1;
        expected["B" + std::to_string(i)] = 1;
    }
    EXPECT_EQ(names_in_sheet(path), expected);
    EXPECT_FALSE(fs::exists(core::rewrite_lock_file(path)));
}

// A writer that finds the workbook's lock held waits for it rather than saving over the other.
TEST(LoggedRow, AWriterWaitsForTheLockHolder)
{
    TempDir dir;
    const fs::path path = todo_path(dir);
    ASSERT_EQ(save_and_process_excel(row("Start"), path, Output{}), WriteOutcome::Saved);
    core::FileLock holder = core::lock_for_rewrite(path);
    ASSERT_TRUE(holder.held());
    std::atomic<bool> released{false};
    std::thread other([&] {
        // Another writer's save, done while holding the lock.
        xlsx::Workbook book = xlsx::Workbook::load(path);
        book.sheet("daily-bot")->set_value(7, 6, std::string("Other"));
        book.save(path);
        std::this_thread::sleep_for(100ms);
        released = true;
        holder.release();
    });

    const WriteOutcome outcome = save_and_process_excel(row("Bilan"), path, Output{});
    const bool waited = released;
    other.join();

    EXPECT_EQ(outcome, WriteOutcome::Saved);
    EXPECT_TRUE(waited);
    EXPECT_EQ(names_in_sheet(path),
              (std::map<std::string, int>{{"Start", 1}, {"Other", 1}, {"Bilan", 1}}));
}

} // namespace
} // namespace tasks
