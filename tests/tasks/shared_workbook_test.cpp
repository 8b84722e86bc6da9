// Copies of the program and users that share one to-do workbook, and so the folder of its
// pending-rows files: none may drop the rows of another.

#include "core/file_lock.h"
#include "core/json_file.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/io_faults.h"
#include "support/lock_model.h"
#include "support/other_computer.h"
#include "support/other_user.h"
#include "tasks/pending_rows.h"
#include "tasks/time_log_queue.h"
#include "tasks/time_log_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tasks {
namespace {

namespace fs = std::filesystem;
using namespace tasks::test;
using namespace std::chrono_literals;

// What a spreadsheet that has the workbook open leaves beside it: every write is refused.
fs::path held_open_mark(const fs::path& workbook)
{
    return workbook.parent_path() / ".~lock.to-do-list.xlsx#";
}

// A workbook that holds one row, "Start", and that a spreadsheet holds open.
fs::path held_open_workbook(const TempDir& dir)
{
    const fs::path workbook = todo_path(dir);
    EXPECT_EQ(save_and_process_excel(row("Start"), workbook, Output{}), WriteOutcome::Saved);
    write_bytes(held_open_mark(workbook), "A User,host,1234;");
    return workbook;
}

// Names written one a line to a pipe by a child process, read once it is done.
std::vector<std::string> names_from(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    std::vector<std::string> names;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(text.substr(at, end - at));
    return names;
}

void tell(int fd, const std::string& name)
{
    const std::string line = name + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        ::_exit(4);
}

// A copy of the program in a process of its own: `work(told)` runs there, writing to `told`
// (through tell) the names of the rows it was told are kept. Its process and the read end of
// those names; -1 when it could not start.
std::pair<pid_t, int> start_copy(const std::function<void(int told)>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {-1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        work(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

std::map<std::string, int> start_and(const std::vector<std::string>& names)
{
    std::map<std::string, int> expected{{"Start", 1}};
    for (const std::string& name : names)
        expected[name] = 1;
    return expected;
}

// Two copies of one user, both started before either ends a task, while a spreadsheet holds the
// workbook: each keeps its rows in the pending file without dropping the other's, and the next
// start writes all of them, once each.
TEST(SharedWorkbook, TwoCopiesOfOneUserKeepEachOthersRows)
{
    TempDir dir;
    const fs::path workbook = todo_path(dir);
    ASSERT_EQ(save_and_process_excel(row("Start"), workbook, Output{}), WriteOutcome::Saved);
    write_bytes(held_open_mark(workbook), "A User,host,1234;");
    core::FakeClock clock;
    TimeLogQueue first(workbook, Output{}, {&clock, {}, {}});
    TimeLogQueue second(workbook, Output{}, {&clock, {}, {}});

    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        for (auto* queue : {&first, &second}) {
            names.push_back((queue == &first ? "First " : "Second ") + std::to_string(i));
            queue->append(row(names.back()));
            queue->write_due();
        }
        clock.advance(3min);
    }
    const auto stay = [](std::size_t, const std::string&) { return false; };
    EXPECT_TRUE(first.flush_before_close(stay));
    EXPECT_TRUE(second.flush_before_close(stay));
    EXPECT_EQ(first.rows().size(), 4u);
    EXPECT_EQ(second.rows().size(), 4u);

    fs::remove(held_open_mark(workbook));
    Pane pane;
    TimeLogQueue restarted(workbook, pane.output(), {&clock, {}, {}});
    EXPECT_EQ(restarted.rows().size(), 8u);
    restarted.write_due();

    EXPECT_EQ(names_in_sheet(workbook), start_and(names)) << pane.text();
    EXPECT_TRUE(restarted.rows().empty());
    EXPECT_FALSE(fs::exists(restarted.pending_file()));
}

struct PendingFile {
    fs::path path;
    uid_t owner;
    fs::perms mode;
};

// The pending-rows files of every user in the workbook's folder.
std::vector<PendingFile> pending_files(const fs::path& folder)
{
    std::vector<PendingFile> found;
    for (const std::string& name : folder_names(folder)) {
        if (name.rfind("pending-time-log", 0) != 0 || name.size() < 5 ||
            name.substr(name.size() - 5) != ".json")
            continue;
        struct stat info {};
        if (::lstat((folder / name).c_str(), &info) != 0)
            continue;
        found.push_back({folder / name, info.st_uid, fs::perms(info.st_mode) & fs::perms::all});
    }
    return found;
}

// Two users of a workbook in a team folder, while a spreadsheet holds it: each keeps the rows
// they ended in a file of their own that only they may read, and neither drops the other's; once
// the spreadsheet lets go, each start writes its user's rows.
TEST(SharedWorkbook, TwoUsersKeepTheirRowsInFilesOfTheirOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a copy as a second user";
    // On NFS (which locks only through a handle open for writing) and where the file system
    // offers no locks at all too.
    for (const char* locks : {"the system's", "nfs", "none"}) {
        SCOPED_TRACE(locks);
        const ka_test::LockModel model(locks);
        TempDir dir;
        const fs::path workbook = todo_path(dir);
        const fs::path folder = workbook.parent_path();
        // The workbook of a shared folder is for both users to read and write.
        const ka_test::ScopedMask mask(0);
        ASSERT_EQ(save_and_process_excel(row("Start"), workbook, Output{}), WriteOutcome::Saved);
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        fs::permissions(folder, fs::perms::all | fs::perms::set_gid);
        if (ka_test::in_child_process(ka_test::kOtherUser, folder, true, [] { return true; }) !=
            0) {
            GTEST_SKIP() << "another user cannot reach " << folder;
        }
        write_bytes(held_open_mark(workbook), "A User,host,1234;");
        // Whatever the users' masks, each may take the locks the other made.
        mask.set(077);

        // Ends three tasks and closes; true when they all wait in the pending file.
        const auto end_three_and_close = [&workbook](const std::string& who) {
            return [&workbook, who] {
                core::FakeClock clock;
                TimeLogQueue queue(workbook, Output{}, {&clock, {}, {}});
                for (int i = 0; i < 3; ++i) {
                    queue.append(row(who + " " + std::to_string(i)));
                    queue.write_due();
                }
                return queue.flush_before_close({}) && !queue.unsaved_in_memory() &&
                       queue.rows().size() == 3;
            };
        };
        const auto start_and_write = [&workbook] {
            core::FakeClock clock;
            TimeLogQueue queue(workbook, Output{}, {&clock, {}, {}});
            queue.write_due();
            return queue.rows().empty() && !fs::exists(queue.pending_file());
        };
        EXPECT_EQ(
            ka_test::in_child_process(std::nullopt, folder, true, end_three_and_close("Root")), 0);
        EXPECT_EQ(ka_test::in_child_process(ka_test::kOtherUser, folder, true,
                                            end_three_and_close("Other")),
                  0);

        const std::vector<PendingFile> files = pending_files(folder);
        ASSERT_EQ(files.size(), 2u);
        for (const PendingFile& file : files) {
            SCOPED_TRACE(file.path);
            EXPECT_EQ(file.mode, fs::perms::owner_read | fs::perms::owner_write);
            const std::string who = file.owner == 0 ? "Root" : "Other";
            EXPECT_TRUE(file.owner == 0 || file.owner == ka_test::kOtherUser) << file.owner;
            EXPECT_EQ(file.path == pending_rows_file(workbook), file.owner == ::geteuid());
            // Read by its owner: a pending file is read only by the user who owns it.
            const std::optional<uid_t> owner =
                file.owner == ::geteuid() ? std::nullopt : std::optional<uid_t>(file.owner);
            EXPECT_EQ(ka_test::in_child_process(owner, folder, false,
                                                [&file, &who] {
                                                    return PendingRows(file.path).load() ==
                                                           std::vector<TimeLogRow>{row(who + " 0"),
                                                                                   row(who + " 1"),
                                                                                   row(who + " 2")};
                                                }),
                      0);
        }
        EXPECT_NE(files[0].owner, files[1].owner);

        fs::remove(held_open_mark(workbook));
        EXPECT_EQ(ka_test::in_child_process(std::nullopt, folder, true, start_and_write), 0);
        EXPECT_EQ(ka_test::in_child_process(ka_test::kOtherUser, folder, true, start_and_write), 0);
        EXPECT_EQ(names_in_sheet(workbook),
                  start_and({"Root 0", "Root 1", "Root 2", "Other 0", "Other 1", "Other 2"}));
    }
}

// Copies of one user appending to the shared pending file at once, some killed at any moment
// (within a merge too, holding its lock): every row a copy was told is stored is afterwards in the
// pending file or in the workbook, here a list of the rows the fake writer took.
TEST(SharedWorkbook, CopiesKilledAtAnyMomentLoseNoRowTheyStored)
{
    // Also where the file system offers no locks: a killed copy's lock of the pending file is
    // then a file naming it, which the others take over.
    // And where copies for which the system's locks work share the folder with copies for which
    // they fail.
    for (const char* locks : {"the system's", "none", "mixed"}) {
        SCOPED_TRACE(locks);
        const bool mixed = std::strcmp(locks, "mixed") == 0;
        const ka_test::LockModel model(locks);
        TempDir dir;
        const fs::path workbook = todo_path(dir);
        fs::create_directories(workbook.parent_path());
        const fs::path taken = dir / "taken-by-the-workbook.txt";
        constexpr int kCopies = 6;
        constexpr int kRows = 30;
        const unsigned seed = std::random_device{}();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);

        struct Copy {
            pid_t pid;
            int stored_names; // read end: the names whose store succeeded, one a line
            bool killed;
        };
        std::vector<Copy> copies;
        for (int c = 0; c < kCopies; ++c) {
            const auto [pid, told] = start_copy([&](int fd) {
                if (mixed)
                    ::setenv("KA_TEST_LOCKS", c % 2 == 0 ? "none" : "system", 1);
                core::FakeClock clock;
                int pass = 0;
                // The workbook takes rows at every third pass only, the last one excluded, so that
                // every copy ends with rows waiting; a row is noted before the writer says it is
                // saved, as the workbook is saved before the row counts as written.
                const auto writer = [&](const TimeLogRow& r, const fs::path&, const Output&) {
                    if (pass % 3 != 0)
                        return WriteOutcome::Kept;
                    const std::string line = r.at("TACHES").get<std::string>() + "\n";
                    const int out =
                        ::open(taken.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
                    const bool noted =
                        out >= 0 && ::write(out, line.data(), line.size()) == ssize_t(line.size());
                    ::close(out);
                    return noted ? WriteOutcome::Saved : WriteOutcome::Kept;
                };
                TimeLogQueue queue(workbook, Output{}, {&clock, writer, {}});
                for (int i = 0; i < kRows; ++i) {
                    const std::string name =
                        "Copy " + std::to_string(c) + " row " + std::to_string(i);
                    queue.append(row(name));
                    if (!queue.unsaved_in_memory())
                        tell(fd, name);
                    if (i % 3 == 2) {
                        ++pass;
                        clock.advance(5min);
                        queue.write_due();
                    }
                }
            });
            ASSERT_GE(pid, 0);
            copies.push_back({pid, told, c % 2 == 1});
        }
        // Half of them die at a moment of chance within the time their work takes.
        const auto started = std::chrono::steady_clock::now();
        std::uniform_int_distribution<int> moment(0, 200);
        for (const Copy& copy : copies) {
            if (copy.killed) {
                std::this_thread::sleep_until(started + std::chrono::milliseconds(moment(random)));
                ::kill(copy.pid, SIGKILL);
            }
        }

        std::set<std::string> stored;
        for (const Copy& copy : copies) {
            const std::vector<std::string> names = names_from(copy.stored_names);
            stored.insert(names.begin(), names.end());
            int status = 0;
            ::waitpid(copy.pid, &status, 0);
            // A copy left to finish was told every row is stored: no merge failed for the others.
            if (!copy.killed) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_EQ(names.size(), std::size_t(kRows));
            }
        }

        std::set<std::string> kept;
        for (const TimeLogRow& r : PendingRows(pending_rows_file(workbook)).load())
            kept.insert(r.at("TACHES").get<std::string>());
        const std::string written = fs::exists(taken) ? file_bytes(taken) : "";
        // A copy that started after another stored rows takes them too, and this writer has no
        // rule against writing a row twice: the real one's is tried in the test of appenders
        // and task panels below.
        for (std::size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos;
             at = end + 1)
            kept.insert(written.substr(at, end - at));
        for (const std::string& name : stored)
            EXPECT_TRUE(kept.count(name)) << name << " was stored, and is lost";
        EXPECT_GE(stored.size(), std::size_t(kCopies / 2 * kRows));
    }
}

// A copy that started with a row in the pending file, which another copy then wrote to the
// workbook and let go of, does not store that row back as one of its own: it would be written a
// second time once the user changed it in the workbook.
TEST(SharedWorkbook, ARowAnotherCopySavedIsNotStoredBack)
{
    TempDir dir;
    const fs::path workbook = held_open_workbook(dir);
    const fs::path file = pending_rows_file(workbook);
    ASSERT_TRUE(PendingRows(file).merge({row("Saved by the other")}, {}));
    core::FakeClock clock;
    TimeLogQueue late(workbook, Output{}, {&clock, {}, {}});
    ASSERT_EQ(late.rows(), std::vector<TimeLogRow>{row("Saved by the other")});

    // The other copy writes it to the workbook and lets go of it in the file.
    ASSERT_TRUE(PendingRows(file).merge({}, {row("Saved by the other")}));
    late.append(row("Its own"));

    EXPECT_EQ(PendingRows(file).load(), std::vector<TimeLogRow>{row("Its own")});
    EXPECT_EQ(late.rows(), std::vector<TimeLogRow>{row("Its own")});

    // The same when the workbook takes rows again before this copy stores anything: it does not
    // write the row the other copy saved.
    ASSERT_TRUE(PendingRows(file).merge({row("Saved by the other, too")}, {}));
    TimeLogQueue later(workbook, Output{}, {&clock, {}, {}});
    ASSERT_TRUE(PendingRows(file).merge({}, {row("Saved by the other, too")}));
    fs::remove(held_open_mark(workbook));
    later.write_due();

    EXPECT_EQ(names_in_sheet(workbook), start_and({"Its own"}));
    EXPECT_TRUE(later.rows().empty());
}

// The store that would let go of a saved row fails, the pending file's lock held by another copy
// through the whole wait, and the queue is empty: the row leaves the file at the next pass, or
// at closing, so that the next start does not write it again (nor bring back a row the user
// deleted or corrected in the workbook since).
TEST(SharedWorkbook, ARowSavedWhileThePendingFileWasHeldLeavesItOnceItIsFree)
{
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "the next pass");
        TempDir dir;
        const fs::path workbook = todo_path(dir);
        ASSERT_EQ(save_and_process_excel(row("Start"), workbook, Output{}), WriteOutcome::Saved);
        core::FakeClock clock;
        TimeLogQueue queue(workbook, Output{}, {&clock, {}, {}});
        const fs::path file = queue.pending_file();
        queue.append(row("Bilan", "30"));
        {
            const core::FileLock other = core::lock_for_rewrite(file, 0ms);
            ASSERT_TRUE(other.held());
            queue.write_due();
        }
        ASSERT_TRUE(queue.rows().empty());
        ASSERT_EQ(PendingRows(file).load(), std::vector<TimeLogRow>{row("Bilan", "30")});

        if (closing)
            EXPECT_TRUE(queue.flush_before_close({}));
        else
            queue.write_due();

        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(TimeLogQueue(workbook, Output{}, {&clock, {}, {}}).rows().empty());
        EXPECT_EQ(names_in_sheet(workbook), start_and({"Bilan"}));
    }
}

// A copy holds two rows pending while a spreadsheet holds the workbook; the file's record of one
// is damaged, and another copy's start recovers only the other, keeping the original aside. The
// copy that still holds the row whole does not take its absence for a save by another copy: it
// stores the row back, at its next pass or its next store, also after yet another copy rewrote
// the file since, and once the spreadsheet lets go every row is written once.
TEST(SharedWorkbook, ARowAnotherCopyCouldNotReadBackIsKeptByTheCopyThatHoldsItWhole)
{
    struct Case {
        const char* label;
        bool appends; // its next store, else its next pass
        bool rewritten_since;
    };
    const Case cases[] = {{"at the next pass", false, false},
                          {"at the next store", true, false},
                          {"after another copy's store", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path workbook = held_open_workbook(dir);
        const fs::path file = pending_rows_file(workbook);
        core::FakeClock clock;
        TimeLogQueue holder(workbook, Output{}, {&clock, {}, {}});
        holder.append(row("Damaged"));
        holder.append(row("Whole"));
        std::string text = file_bytes(file);
        text.erase(text.find("\"Damaged\""), 1); // its opening quote lost
        write_bytes(file, text);

        Pane pane;
        TimeLogQueue recovering(workbook, pane.output(), {&clock, {}, {}});
        ASSERT_EQ(recovering.rows(), std::vector<TimeLogRow>{row("Whole")}) << pane.text();
        ASSERT_EQ(file_bytes(file.string() + ".damaged"), text);
        std::vector<std::string> names = {"Damaged", "Whole"};
        if (c.rewritten_since) {
            TimeLogQueue third(workbook, Output{}, {&clock, {}, {}});
            third.append(row("Third"));
            names.push_back("Third");
        }
        clock.advance(5min);
        if (c.appends) {
            holder.append(row("Later"));
            names.push_back("Later");
        } else {
            holder.write_due();
        }

        ASSERT_FALSE(holder.rows().empty());
        EXPECT_EQ(holder.rows().front(), row("Damaged"));
        const std::vector<TimeLogRow> stored = PendingRows(file).load();
        EXPECT_NE(std::find(stored.begin(), stored.end(), row("Damaged")), stored.end());

        fs::remove(held_open_mark(workbook));
        holder.write_due();
        recovering.write_due();
        TimeLogQueue(workbook, Output{}, {&clock, {}, {}}).write_due();
        EXPECT_EQ(names_in_sheet(workbook), start_and(names));
        EXPECT_FALSE(fs::exists(file));
    }
}

// A pending file that cannot be looked at (an I/O error on a network) is not taken for a missing
// one: the copy that cannot read it leaves it as it is, keeps its own rows in memory and says
// so, and stores them with the others' once it can.
TEST(SharedWorkbook, APendingFileThatCannotBeLookedAtIsLeftAsItIs)
{
    TempDir dir;
    const fs::path workbook = held_open_workbook(dir);
    const fs::path file = pending_rows_file(workbook);
    core::FakeClock clock;
    Pane pane;
    TimeLogQueue copy(workbook, pane.output(), {&clock, {}, {}});
    // Another copy keeps two rows pending.
    ASSERT_TRUE(PendingRows(file).merge({row("Other 1"), row("Other 2")}, {}));
    const std::string before = file_bytes(file);
    {
        const ka_test::FailingLooks failing(file.filename().string(), EIO);
        copy.append(row("Its own"));
        ASSERT_TRUE(copy.unsaved_in_memory());
        EXPECT_NE(copy.unsaved_in_memory()->cause.find(std::strerror(EIO)), std::string::npos)
            << copy.unsaved_in_memory()->cause;
    }
    EXPECT_EQ(file_bytes(file), before);
    EXPECT_NE(pane.text().find("exist only in memory"), std::string::npos) << pane.text();

    clock.advance(5min);
    copy.write_due();
    EXPECT_FALSE(copy.unsaved_in_memory());
    EXPECT_EQ(PendingRows(file).load(),
              (std::vector<TimeLogRow>{row("Other 1"), row("Other 2"), row("Its own")}));
}

// Where copy c of a run runs and how it locks: the computer's name ("" for this one) and its
// locks (KA_TEST_LOCKS; "" for the computer's own).
struct CopySetting {
    std::string computer;
    std::string locks;
};

// In a child process: becomes the computer `setting` names, with its locks; ends the child with
// kNoOtherComputer when it cannot.
void run_as(const CopySetting& setting, const fs::path& scratch)
{
    if (!setting.computer.empty() && !ka_test::become_another_computer(setting.computer, scratch))
        ::_exit(ka_test::kNoOtherComputer);
    if (!setting.locks.empty())
        ::setenv("KA_TEST_LOCKS", setting.locks.c_str(), 1);
}

// The next start on `computer` ("" for this one): it writes what is pending; false when it
// could not run there.
bool next_start_on(const std::string& computer, const fs::path& workbook, const fs::path& scratch)
{
    const auto start = [&] {
        core::FakeClock clock;
        TimeLogQueue next(workbook, Output{}, {&clock, {}, {}});
        next.write_due();
        return true;
    };
    if (computer.empty())
        return start();
    return ka_test::in_child_process(std::nullopt, scratch, true, [&] {
               run_as({computer, ""}, scratch);
               return start();
           }) == 0;
}

// What befalls the copies of a round of appenders and task panels.
enum class Faults {
    Kill,               // one of them is killed at a moment of chance
    KillAndStopAnother, // and another is stopped then, past a short lock bound, and goes on
};

// The short lock bound of KillAndStopAnother, and how long its copy stays stopped: past it.
constexpr std::chrono::milliseconds kShortBound{400};
constexpr std::chrono::milliseconds kShortestStop{600};
constexpr std::chrono::milliseconds kLongestStop{900};
// What a copy tells, among the names of its rows, of the longest of its workbook writes.
constexpr std::string_view kLongestWrite = "longest write, ms: ";

// A signal sent to a copy at a moment of a round.
struct Signal {
    std::chrono::milliseconds at;
    pid_t copy;
    int number;
};

// Copies that append rows to the workbook themselves and task panels that keep them in the
// pending file, at once on one workbook, set by `setting_of(c)`, one of them killed at a moment
// of chance each round, with `faults` another stopped past the bound too: every row a copy was
// told is saved or stored is in the workbook once the next start on each computer (the killed
// copy's first) has written what is pending, and no row twice. With a stop, no write of the
// workbook waits for its lock longer than the stop, the bound and one whole wait: a stopped
// holder keeps no one waiting once the bound has passed. KA_STRESS_ROUNDS sets the number of
// rounds (4 unless set).
void appenders_and_panels_keep_every_row_once(
    const std::function<CopySetting(int c, int round)>& setting_of, Faults faults = Faults::Kill)
{
    const char* asked = std::getenv("KA_STRESS_ROUNDS");
    const int rounds = asked != nullptr ? std::atoi(asked) : 4;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kCopies = 6;
    constexpr int kRows = 4;
    const bool stops = faults == Faults::KillAndStopAnother;
    std::optional<ka_test::LockBound> bound;
    if (stops)
        bound.emplace(kShortBound);
    // A write's lock wait, its own save and a stop of its copy in the middle: a correctness
    // bound with a wide margin for a loaded machine, not a speed goal.
    const auto longest_allowed = core::kRewriteLockWait + kShortBound + kLongestStop + 5s;
    long long longest_write = 0;
    const auto started_all = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const fs::path workbook = todo_path(dir);
        ASSERT_EQ(save_and_process_excel(row("Start"), workbook, Output{}), WriteOutcome::Saved);
        std::vector<std::pair<pid_t, int>> copies; // process, read end of what it was told
        for (int c = 0; c < kCopies; ++c) {
            copies.push_back(start_copy([&](int told) {
                run_as(setting_of(c, round), dir.path());
                const std::string who = (c % 2 == 0 ? "Appender " : "Panel ") + std::to_string(c);
                std::chrono::steady_clock::duration longest{};
                WriteHistory history;
                const auto write = [&](const TimeLogRow& r, const fs::path& path,
                                       const Output& output) {
                    const auto began = std::chrono::steady_clock::now();
                    const WriteOutcome outcome = save_and_process_excel(r, path, output, history);
                    longest = std::max(longest, std::chrono::steady_clock::now() - began);
                    return outcome;
                };
                const auto tell_longest = [&] {
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest);
                    tell(told, std::string(kLongestWrite) + std::to_string(ms.count()));
                };
                if (c % 2 == 0) {
                    for (int i = 0; i < kRows; ++i) {
                        const std::string name = who + " row " + std::to_string(i);
                        if (write(row(name), workbook, Output{}) == WriteOutcome::Saved)
                            tell(told, name);
                    }
                    tell_longest();
                    return;
                }
                core::FakeClock clock;
                TimeLogQueue queue(workbook, Output{}, {&clock, write, {}});
                for (int i = 0; i < kRows; ++i) {
                    const std::string name = who + " row " + std::to_string(i);
                    queue.append(row(name));
                    if (!queue.unsaved_in_memory())
                        tell(told, name);
                    clock.advance(5min);
                    queue.write_due();
                }
                queue.flush_before_close({});
                tell_longest();
            }));
            ASSERT_GE(copies.back().first, 0);
        }
        const int victim = static_cast<int>(random() % kCopies);
        std::vector<Signal> timeline{
            {std::chrono::milliseconds(random() % 400), copies[victim].first, SIGKILL}};
        if (stops) {
            const int stopped = (victim + 1 + static_cast<int>(random() % (kCopies - 1))) % kCopies;
            const std::chrono::milliseconds at(random() % 400);
            const std::chrono::milliseconds lasting(
                kShortestStop.count() + random() % (kLongestStop - kShortestStop + 1ms).count());
            timeline.push_back({at, copies[stopped].first, SIGSTOP});
            timeline.push_back({at + lasting, copies[stopped].first, SIGCONT});
            std::sort(timeline.begin(), timeline.end(),
                      [](const Signal& a, const Signal& b) { return a.at < b.at; });
        }
        const auto started = std::chrono::steady_clock::now();
        for (const Signal& sent : timeline) {
            std::this_thread::sleep_until(started + sent.at);
            ::kill(sent.copy, sent.number);
        }

        std::vector<std::string> told;
        for (int c = 0; c < kCopies; ++c) {
            for (std::string& name : names_from(copies[c].second)) {
                if (name.rfind(kLongestWrite, 0) != 0) {
                    told.push_back(std::move(name));
                    continue;
                }
                const long long ms = std::atoll(name.c_str() + kLongestWrite.size());
                longest_write = std::max(longest_write, ms);
                if (stops) {
                    EXPECT_LE(std::chrono::milliseconds(ms), longest_allowed)
                        << "copy " << c << " waited that long to write";
                }
            }
            int status = 0;
            ::waitpid(copies[c].first, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == ka_test::kNoOtherComputer)
                GTEST_SKIP() << "no namespaces here, to be another computer";
            if (c != victim) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
        }
        // The next start on each computer writes what is pending: first on the killed copy's,
        // which alone can tell that it ended.
        std::vector<std::string> computers{setting_of(victim, round).computer};
        for (int c = 0; c < kCopies; ++c) {
            const std::string computer = setting_of(c, round).computer;
            if (std::find(computers.begin(), computers.end(), computer) == computers.end())
                computers.push_back(computer);
        }
        for (const std::string& computer : computers)
            ASSERT_TRUE(next_start_on(computer, workbook, dir.path())) << computer;
        EXPECT_TRUE(PendingRows(pending_rows_file(workbook)).load().empty());

        const std::map<std::string, int> in_sheet = names_in_sheet(workbook);
        for (const std::string& name : told)
            EXPECT_TRUE(in_sheet.count(name)) << name << " was said saved, and is lost";
        for (const auto& [name, count] : in_sheet)
            EXPECT_EQ(count, 1) << name;
    }
    if (asked != nullptr) {
        const auto spent = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - started_all);
        std::printf("%d rounds in %lld s; the longest workbook write took %lld ms\n", rounds,
                    static_cast<long long>(spent.count()), longest_write);
    }
}

// On one computer, half of the copies for which the system's locks fail.
CopySetting on_one_computer(int c, int)
{
    return CopySetting{"", (c / 2) % 2 == 0 ? "none" : "system"};
}

// On two computers that share the folder, each with its own locks, which never meet the other's
// (a file server's own user and its clients, mounts whose locks stay on each computer); in every
// other round, half of the copies on each without locks.
CopySetting on_two_computers(int c, int round)
{
    const bool without_locks = round % 2 == 1 && (c / 2) % 2 == 0;
    return CopySetting{c < 3 ? "" : "pc-b", without_locks ? "none" : ""};
}

TEST(SharedWorkbook, AppendersAndTaskPanelsWithAndWithoutLocksKeepEveryRowOnce)
{
    appenders_and_panels_keep_every_row_once(on_one_computer);
}

TEST(SharedWorkbook, AppendersAndTaskPanelsOnTwoComputersKeepEveryRowOnce)
{
    appenders_and_panels_keep_every_row_once(on_two_computers);
}

// The same with another copy stopped past the bound each round, besides the one killed.
TEST(SharedWorkbook, AppendersAndTaskPanelsKeepEveryRowOnceWhileOneStops)
{
    appenders_and_panels_keep_every_row_once(on_one_computer, Faults::KillAndStopAnother);
}

TEST(SharedWorkbook, AppendersAndTaskPanelsOnTwoComputersKeepEveryRowOnceWhileOneStops)
{
    appenders_and_panels_keep_every_row_once(on_two_computers, Faults::KillAndStopAnother);
}

// The file whose save stops a copy (stop_in_save): a process's own, set in the copy alone.
fs::path g_stopped_save;

// Stops this process, all its threads, once, when a save of g_stopped_save flushes its new file:
// the copy holds that file's lock, and has not yet asked whether it may put its file in place.
void stop_in_save(int fd)
{
    std::error_code ec;
    const std::string flushed =
        fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string();
    if (flushed.rfind("." + g_stopped_save.filename().string() + ".tmp-", 0) != 0)
        return;
    ka_test_before_fsync = nullptr;
    ::raise(SIGSTOP);
}

std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string listed(const std::vector<TimeLogRow>& rows)
{
    std::vector<std::string> names;
    for (const TimeLogRow& r : rows)
        names.push_back(r.at("TACHES").get<std::string>());
    return listed(names);
}

std::string listed(const std::map<std::string, int>& counted)
{
    std::vector<std::string> names;
    for (const auto& [name, count] : counted)
        names.push_back(name + " x" + std::to_string(count));
    return listed(names);
}

// A child process that the test stops: killed and reaped, should the test end before it does.
struct ChildProcess {
    pid_t pid;
    bool reaped = false;
    ~ChildProcess()
    {
        if (!reaped && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    int wait(int options = 0)
    {
        int status = 0;
        if (::waitpid(pid, &status, options) == pid && !WIFSTOPPED(status))
            reaped = true;
        return status;
    }
};

// A copy stopped in the middle of its save, holding its lock, is taken over by another copy past
// the bound (or at once, once the user removed its lock file by hand, as the note on a holder of
// another computer tells them), which saves a row of its own. Once it goes on, the stopped copy
// does not put its file over that save: its row is not saved, stays queued (and in the pending
// file), and its next pass writes it once.
TEST(SharedWorkbook, ACopyStoppedInItsSaveNeverWritesOverTheCopyThatTookItOver)
{
    enum class Stopped { InAPass, InAStore }; // of the workbook, of the pending file
    struct Case {
        const char* label;
        Stopped stopped;
        std::string computer; // the stopped copy's; "" for this one
        bool removed_by_hand; // its lock file; else the taker waits the bound out
    };
    const Case cases[] = {
        {"a pass, taken over", Stopped::InAPass, "", false},
        {"a store, taken over", Stopped::InAStore, "", false},
        {"a pass, its lock file removed by hand", Stopped::InAPass, "", true},
        {"a pass on another computer, taken over", Stopped::InAPass, "pc-b", false},
        {"a store on another computer, taken over", Stopped::InAStore, "pc-b", false},
        {"a pass on another computer, its lock file removed by hand", Stopped::InAPass, "pc-b",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removed by hand, the stopped copy must see that its file left the name: a bound that
        // cannot pass meanwhile keeps its age from telling it.
        const ka_test::LockBound bound(c.removed_by_hand ? 60s : 500ms);
        TempDir dir;
        const fs::path workbook = todo_path(dir);
        ASSERT_EQ(save_and_process_excel(row("Start"), workbook, Output{}), WriteOutcome::Saved);
        const fs::path pending = pending_rows_file(workbook);
        const bool in_a_pass = c.stopped == Stopped::InAPass;

        const auto [pid, told] = start_copy([&](int fd) {
            run_as({c.computer, ""}, dir.path());
            core::FakeClock clock;
            std::vector<std::string> saves;
            const auto writer = [&saves](const TimeLogRow& r, const fs::path& path,
                                         const Output& output) {
                const WriteOutcome outcome = save_and_process_excel(r, path, output);
                saves.push_back(outcome == WriteOutcome::Saved ? "saved" : "kept");
                return outcome;
            };
            TimeLogQueue queue(workbook, Output{}, {&clock, writer, {}});
            if (in_a_pass)
                queue.append(row("Stopped"));
            g_stopped_save = in_a_pass ? workbook : pending;
            ka_test_before_fsync = stop_in_save;
            if (in_a_pass) {
                clock.advance(5min);
                queue.write_due();
            } else {
                queue.append(row("Stopped"));
            }
            ka_test_before_fsync = nullptr;
            tell(fd, "saves: " + listed(saves));
            tell(fd, std::string("only in memory: ") + (queue.unsaved_in_memory() ? "yes" : "no"));
            tell(fd, "queued: " + listed(queue.rows()));
            tell(fd, "sheet: " + listed(names_in_sheet(workbook)));
            tell(fd, "pending file: " + listed(PendingRows(pending).load()));
            clock.advance(5min);
            queue.write_due();
            tell(fd, "next pass, queued: " + listed(queue.rows()));
        });
        ASSERT_GE(pid, 0);
        ChildProcess copy{pid};
        int status = copy.wait(WUNTRACED);
        if (WIFEXITED(status) && WEXITSTATUS(status) == ka_test::kNoOtherComputer)
            GTEST_SKIP() << "no namespaces here, to be another computer";
        ASSERT_TRUE(WIFSTOPPED(status)) << status;
        const fs::path lock = core::rewrite_lock_file(in_a_pass ? workbook : pending);
        ASSERT_TRUE(fs::exists(lock));
        if (c.removed_by_hand)
            fs::remove(lock);

        // Its next pass, should its first wait end first on a loaded machine.
        bool taker_saved = false;
        for (int pass = 0; pass < 3 && !taker_saved; ++pass)
            taker_saved = in_a_pass ? save_and_process_excel(row("Taker"), workbook, Output{}) ==
                                          WriteOutcome::Saved
                                    : PendingRows(pending).merge({row("Taker")}, {});
        ::kill(pid, SIGCONT);
        const std::vector<std::string> lines = names_from(told);
        status = copy.wait();

        EXPECT_TRUE(taker_saved);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> expected =
            in_a_pass
                ? std::vector<std::string>{"saves: kept",           "only in memory: no",
                                           "queued: Stopped",       "sheet: Start x1, Taker x1",
                                           "pending file: Stopped", "next pass, queued: "}
                : std::vector<std::string>{
                      "saves: ",         "only in memory: yes", "queued: Stopped",
                      "sheet: Start x1", "pending file: Taker", "next pass, queued: "};
        EXPECT_EQ(lines, expected);
        // The taker's row, pending in the store's case, goes in at the next start.
        ASSERT_TRUE(next_start_on("", workbook, dir.path()));
        EXPECT_EQ(names_in_sheet(workbook), start_and({"Taker", "Stopped"}));
    }
}

// Rows an earlier version left in the file all users shared, or a run kept in the file named by
// the user's number while the name could not be looked up, are moved to this user's file at the
// next start and that file goes; another user's file at that name, and its rows, are left to
// that user.
TEST(SharedWorkbook, RowsInThisUsersOtherFilesAreTakenOverByTheirOwnerOnly)
{
    struct Case {
        std::string label;
        fs::path (*earlier)(const fs::path& workbook);
        std::optional<uid_t> owner; // none: this user
    };
    const std::vector<Case> cases = {
        {"the shared file, this user's", shared_pending_rows_file, std::nullopt},
        {"the shared file, another user's", shared_pending_rows_file, ka_test::kOtherUser},
        {"the numbered file, this user's", numbered_pending_rows_file, std::nullopt},
        {"the numbered file, another user's", numbered_pending_rows_file, ka_test::kOtherUser}};
    for (const auto& [label, earlier_file, owner] : cases) {
        SCOPED_TRACE(label);
        // Only root can give the file to another user.
        if (owner && ::geteuid() != 0)
            continue;
        TempDir dir;
        const fs::path workbook = todo_path(dir);
        fs::create_directories(workbook.parent_path());
        const fs::path other = earlier_file(workbook);
        const std::string earlier = core::Json(std::vector{row("Earlier"), row("Both")}).dump(2);
        write_bytes(other, earlier);
        fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
        if (owner) {
            ASSERT_EQ(::chown(other.c_str(), *owner, *owner), 0);
        }
        const fs::path mine = pending_rows_file(workbook);
        if (mine != other)
            write_bytes(mine, core::Json(std::vector{row("Mine"), row("Both")}).dump(2));

        core::FakeClock clock;
        const auto refuse = [](const TimeLogRow&, const fs::path&, const Output&) {
            return WriteOutcome::Kept;
        };
        const TimeLogQueue queue(workbook, Output{}, {&clock, refuse, {}});

        if (owner) {
            EXPECT_EQ(queue.rows(), (std::vector<TimeLogRow>{row("Mine"), row("Both")}));
            EXPECT_EQ(file_bytes(other), earlier);
        } else {
            const std::vector<TimeLogRow> all = {row("Mine"), row("Both"), row("Earlier")};
            EXPECT_EQ(queue.rows(), all);
            EXPECT_EQ(PendingRows(mine).load(), all);
            EXPECT_FALSE(fs::exists(other));
        }
    }
}

// In a folder anyone may write, another user makes this user's pending file first, or a link
// there to a file of theirs: its rows are not this user's. A start leaves it alone and names it
// in the pane, writes none of its rows into this user's workbook, and this user's rows wait in
// memory, with the reason, until it goes.
TEST(SharedWorkbook, APendingFileAnotherUserPlantedDecidesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to plant a file as a second user";
    struct Case {
        const char* label;
        fs::perms folder_mode;
        bool link;
        bool to_a_file_of_this_user; // the link leads to one of this user's own files
    };
    const fs::perms anyone = fs::perms::all;
    const Case cases[] = {
        {"a file in a sticky folder", anyone | fs::perms::sticky_bit, false, false},
        {"a link in a sticky folder", anyone | fs::perms::sticky_bit, true, false},
        {"a file in an open folder", anyone, false, false},
        {"a link in an open folder", anyone, true, false},
        {"a link to this user's own file in an open folder", anyone, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path workbook = todo_path(dir);
        const fs::path folder = workbook.parent_path();
        ASSERT_EQ(save_and_process_excel(row("Start"), workbook, Output{}), WriteOutcome::Saved);
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
        fs::permissions(folder, c.folder_mode);
        const fs::path mine = pending_rows_file(workbook);
        // This user's own file elsewhere, which no pending rows may set aside or rewrite.
        const fs::path notes = dir.path() / "notes.txt";
        write_bytes(notes, "this user's notes\n");
        // The other user's own pending file, or one at this user's name.
        const fs::path theirs = c.to_a_file_of_this_user ? notes
                                : c.link                 ? folder / "pending-time-log-nobody.json"
                                                         : mine;
        const std::string planted = c.to_a_file_of_this_user
                                        ? file_bytes(notes)
                                        : core::Json(std::vector{row("Planted")}).dump(2) + "\n";
        // What a save of theirs broken off two hours ago left beside it is theirs too.
        const fs::path their_temporary =
            folder / ("." + theirs.filename().string() + ".tmp-4242-0");
        ASSERT_EQ(ka_test::in_child_process(ka_test::kOtherUser, folder, true,
                                            [&] {
                                                if (!c.to_a_file_of_this_user)
                                                    write_bytes(theirs, planted);
                                                write_bytes(their_temporary, "[");
                                                fs::last_write_time(
                                                    their_temporary,
                                                    fs::file_time_type::clock::now() - 2h);
                                                std::error_code ec;
                                                if (c.link)
                                                    fs::create_symlink(theirs, mine, ec);
                                                return !ec;
                                            }),
                  0);

        core::FakeClock clock;
        Pane pane;
        TimeLogQueue queue(workbook, pane.output(), {&clock, {}, {}});
        EXPECT_TRUE(queue.rows().empty());
        const std::string other = std::to_string(ka_test::kOtherUser);
        const std::string whose =
            c.link ? "it is a link user " + other + " made" : "it belongs to user " + other;
        EXPECT_NE(pane.text().find("'" + mine.string() + "'"), std::string::npos) << pane.text();
        EXPECT_NE(pane.text().find(whose), std::string::npos) << pane.text();
        queue.append(row("Mine"));
        ASSERT_TRUE(queue.unsaved_in_memory());
        EXPECT_NE(queue.unsaved_in_memory()->cause.find(whose), std::string::npos)
            << queue.unsaved_in_memory()->cause;
        queue.write_due();
        EXPECT_EQ(names_in_sheet(workbook), start_and({"Mine"}));
        EXPECT_EQ(file_bytes(theirs), planted);
        EXPECT_TRUE(fs::exists(their_temporary));
        EXPECT_EQ(fs::is_symlink(mine), c.link);

        // Once it goes, this user's rows are stored in a file of this user's.
        ASSERT_EQ(ka_test::in_child_process(ka_test::kOtherUser, folder, true,
                                            [&] { return fs::remove(mine); }),
                  0);
        queue.append(row("Later"));
        EXPECT_FALSE(queue.unsaved_in_memory());
        EXPECT_EQ(PendingRows(mine).load(), std::vector<TimeLogRow>{row("Later")});
        struct stat info {};
        ASSERT_EQ(::lstat(mine.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

// A copy started while the directory service is out of reach keeps its rows in the file named
// by the user's number. The next start under the name takes them, also while that copy still
// runs and keeps more there, which the start after takes in turn: each row is written once.
TEST(SharedWorkbook, RowsKeptWhileTheNameCouldNotBeLookedUpAreTakenAtTheNextStart)
{
    TempDir dir;
    const fs::path workbook = held_open_workbook(dir);
    const fs::path numbered = numbered_pending_rows_file(workbook);
    ASSERT_NE(pending_rows_file(workbook), numbered) << "a login name made of digits";
    core::FakeClock clock;
    std::optional<TimeLogQueue> outage_copy;
    {
        const ka_test::FailingUserLookups outage(EIO);
        outage_copy.emplace(workbook, Output{}, TimeLogQueue::Services{&clock, {}, {}});
    }
    ASSERT_EQ(outage_copy->pending_file(), numbered);
    outage_copy->append(row("During the outage"));

    TimeLogQueue next(workbook, Output{}, {&clock, {}, {}});
    EXPECT_EQ(next.rows(), std::vector<TimeLogRow>{row("During the outage")});
    EXPECT_FALSE(fs::exists(numbered));
    EXPECT_EQ(PendingRows(pending_rows_file(workbook)).load(),
              std::vector<TimeLogRow>{row("During the outage")});

    outage_copy->append(row("Later in the outage"));
    EXPECT_TRUE(outage_copy->flush_before_close({}));
    EXPECT_EQ(PendingRows(numbered).load(), std::vector<TimeLogRow>{row("Later in the outage")});
    TimeLogQueue after(workbook, Output{}, {&clock, {}, {}});
    EXPECT_FALSE(fs::exists(numbered));

    fs::remove(held_open_mark(workbook));
    next.write_due();
    after.write_due();
    EXPECT_EQ(names_in_sheet(workbook), start_and({"During the outage", "Later in the outage"}));
    EXPECT_FALSE(fs::exists(pending_rows_file(workbook)));
}

// The workbook is a link, retargeted by someone else right after the writer took the lock of the
// file it led to: the writer loads and saves that file, whose lock it holds, and never the one
// the link leads to now, which another lock guards.
TEST(SharedWorkbook, ARewriteSavesTheFileItsLockWasNamedFrom)
{
    TempDir dir;
    const fs::path folder = dir / "todofiles";
    const fs::path first = dir / "first" / "to-do-list.xlsx";
    const fs::path second = dir / "second" / "to-do-list.xlsx";
    for (const fs::path& book : {first, second})
        ASSERT_EQ(save_and_process_excel(row("Start"), book, Output{}), WriteOutcome::Saved);
    const std::string second_before = ka_test::read_file(second);
    fs::create_directories(folder);
    const fs::path link = folder / "to-do-list.xlsx";
    fs::create_symlink(first, link);

    static fs::path retarget_link;
    static fs::path retarget_to;
    retarget_link = link;
    retarget_to = second;
    ka_test_after_flock = [] {
        fs::remove(retarget_link);
        fs::create_symlink(retarget_to, retarget_link);
        ka_test_after_flock = nullptr; // once
    };
    const WriteOutcome outcome = save_and_process_excel(row("Bilan"), link, Output{});
    ka_test_after_flock = nullptr;

    EXPECT_EQ(outcome, WriteOutcome::Saved);
    EXPECT_EQ(names_in_sheet(first), start_and({"Bilan"}));
    EXPECT_EQ(ka_test::read_file(second), second_before);
    EXPECT_EQ(fs::read_symlink(link), second);
}

} // namespace
} // namespace tasks
