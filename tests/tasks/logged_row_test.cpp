#include "tasks/logged_row.h"

#include "core/file_lock.h"
#include "support/files.h"
#include "support/lock_model.h"
#include "support/other_user.h"
#include "tasks/pending_rows.h"
#include "tasks/time_log_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tasks {
namespace {

namespace fs = std::filesystem;
using namespace tasks::test;
using namespace std::chrono;

// A writer in a process of its own (another copy of the program, another user's), appending
// rows named PREFIX0, PREFIX1 ... one call each.
struct WriterProcess {
    pid_t pid = -1;
    int saved_names = -1; // read end: the names the writer was told were saved, one a line
};

WriterProcess start_writer(const fs::path& path, const std::string& prefix, int rows,
                           std::optional<uid_t> as_user = std::nullopt)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (as_user && !ka_test::become(*as_user))
            ::_exit(3);
        for (int i = 0; i < rows; ++i) {
            const std::string name = prefix + std::to_string(i);
            if (save_and_process_excel(row(name), path, Output{}) == WriteOutcome::Saved) {
                const std::string line = name + "\n";
                if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    ::_exit(4);
            }
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// The names the writer said were saved, once it has ended; a failure of the test when it did not
// end well.
std::vector<std::string> saved_by(const WriterProcess& writer)
{
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(writer.saved_names, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(writer.saved_names);
    int status = 0;
    ::waitpid(writer.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(text.substr(at, end - at));
    return names;
}

// Runs the writers at once; every name said saved must be in the sheet exactly once. Returns the
// names said saved.
std::vector<std::string>
append_at_once(const fs::path& path,
               const std::vector<std::pair<std::string, std::optional<uid_t>>>& writers,
               int rows_each)
{
    std::vector<WriterProcess> started;
    for (const auto& [prefix, user] : writers)
        started.push_back(start_writer(path, prefix, rows_each, user));
    std::vector<std::string> saved;
    for (const WriterProcess& writer : started)
        for (std::string& name : saved_by(writer))
            saved.push_back(std::move(name));
    const std::map<std::string, int> in_sheet = names_in_sheet(path);
    for (const std::string& name : saved) {
        const auto found = in_sheet.find(name);
        EXPECT_TRUE(found != in_sheet.end() && found->second == 1)
            << name << " was said saved; rows holding it: "
            << (found == in_sheet.end() ? 0 : found->second);
    }
    return saved;
}

// The crash: the workbook was saved with the rows, the pending file was not updated. The next
// start writes what the pending file holds; the rows already in the sheet are not doubled.
TEST(LoggedRow, RowsSavedJustBeforeACrashAreNotWrittenAgain)
{
    TempDir dir;
    const fs::path path = todo_path(dir);
    const std::vector<TimeLogRow> ended = {row("Saisie"), row("Revue", "3.25"),
                                           row("Bilan", "", "06/03/2025", "")};
    PendingRows pending(pending_rows_file(path));
    ASSERT_TRUE(pending.merge(ended, {}));
    for (std::size_t i = 0; i < 2; ++i)
        ASSERT_EQ(save_and_process_excel(ended[i], path, Output{}), WriteOutcome::Saved);

    // The next start.
    Pane pane;
    std::vector<TimeLogRow> left = pending.load();
    ASSERT_EQ(left, ended);
    while (!left.empty() &&
           save_and_process_excel(left.front(), path, pane.output()) == WriteOutcome::Saved) {
        const TimeLogRow saved = left.front();
        left.erase(left.begin());
        ASSERT_TRUE(pending.merge(left, {saved}));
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

// A lock that cannot be taken (a link planted at its name) is never a reason to write without
// it: writers in five processes at once keep their rows instead of saving over each other, say
// which lock and why, and leave the link and the file it leads to alone.
TEST(LoggedRow, WritersThatCannotTakeTheLockKeepTheirRows)
{
    TempDir dir;
    const fs::path path = todo_path(dir);
    ASSERT_EQ(save_and_process_excel(row("Start"), path, Output{}), WriteOutcome::Saved);
    const fs::path lock = core::rewrite_lock_file(path);
    const fs::path elsewhere = dir / "elsewhere.txt";
    fs::create_symlink(elsewhere, lock);

    const std::vector<std::string> saved =
        append_at_once(path, {{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}, {"E", {}}}, 3);

    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(names_in_sheet(path), (std::map<std::string, int>{{"Start", 1}}));
    Pane pane;
    EXPECT_EQ(save_and_process_excel(row("Bilan"), path, pane.output()), WriteOutcome::Kept);
    EXPECT_NE(pane.text().find("the lock file '" + lock.string() +
                               "' of 'to-do-list.xlsx' cannot be taken (Too many levels of "
                               "symbolic links)"),
              std::string::npos)
        << pane.text();
    EXPECT_TRUE(fs::is_symlink(lock));
    EXPECT_FALSE(fs::exists(elsewhere));
}

// Two users append to one workbook in a shared folder at once: the lock file one of them made is
// one the other can take too, whatever the creator's mask, on NFS (which locks only through a
// handle open for writing) and where the file system offers no locks at all, so both wait for
// each other and every row is kept.
TEST(LoggedRow, TwoUsersAtOnceKeepEveryRow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a writer as a second user";
    struct Case {
        const char* locks;
        mode_t writers_mask;
    };
    for (const Case& c : {Case{"the system's", 077}, Case{"nfs", 022}, Case{"none", 022}}) {
        SCOPED_TRACE(c.locks);
        const ka_test::LockModel model(c.locks);
        TempDir dir;
        const fs::path path = todo_path(dir);
        // The workbook of a shared folder is for both users to read and write.
        const ka_test::ScopedMask mask(0);
        ASSERT_EQ(save_and_process_excel(row("Start"), path, Output{}), WriteOutcome::Saved);
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        fs::permissions(path.parent_path(), fs::perms::all);

        if (ka_test::in_child_process(ka_test::kOtherUser, path.parent_path(), true,
                                      [] { return true; }) != 0) {
            GTEST_SKIP() << "another user cannot reach " << path.parent_path();
        }

        mask.set(c.writers_mask);
        const std::vector<std::string> saved =
            append_at_once(path, {{"Root", {}}, {"Other", ka_test::kOtherUser}}, 6);

        EXPECT_EQ(saved.size(), 12u);
        EXPECT_EQ(names_in_sheet(path).size(), 13u);
    }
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
