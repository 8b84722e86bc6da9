// The lock where the system's flock() is made to behave as no test could make a real system
// behave on cue: another process removing or replacing the lock file between our lock and our
// look at its name, and file systems that offer no locks or lock only through a handle open for
// writing (support/lock_model.cpp, linked in).
#include "core/file_lock.h"

#include "core/lock_holder.h"
#include "support/files.h"
#include "support/io_faults.h"
#include "support/lock_model.h"
#include "support/other_computer.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::function<void()> g_after_lock; // the other process's move, when a test sets one

void run_after_lock()
{
    if (g_after_lock)
        g_after_lock();
}

using ka_test::LockModel;

} // namespace

namespace core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ka_test::read_file;
using ka_test::write_file;

// Another process keeps putting a file at the lock's name right after each of our own files is
// locked, so that every file judged stale has changed by the time we would take it over. The
// wait still ends at its bound, Busy, trying again only after a pause each time, instead of going
// round for as long as the other process goes on.
TEST(FileLockRace, AWaitEndsAtItsBoundWhileTheLockFileKeepsChanging)
{
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path file = root / ".book.xlsx.lock";
    const fs::path spare = root / "spare";
    constexpr auto kWait = 300ms;
    constexpr auto kPause = 20ms;     // the pause between two tries
    constexpr auto kOtherGoesOn = 5s; // after that the other process stops
    {
        const auto start = Clock::now();
        g_after_lock = [&] {
            if (Clock::now() - start > kOtherGoesOn)
                return;
            ::close(::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            std::rename(spare.c_str(), file.c_str());
        };
        ka_test_flock_calls = 0;
        ka_test_after_flock = run_after_lock;

        FileLock lock = FileLock::take(file, kWait);
        const auto took = Clock::now() - start;
        ka_test_after_flock = nullptr;
        g_after_lock = nullptr;

        EXPECT_EQ(lock.state(), FileLock::State::Busy) << lock.error();
        EXPECT_LT(took, kWait + 2s);
        // Each try locks at most two files of its own: one to put in place, one to take over.
        EXPECT_LE(ka_test_flock_calls, 2 * (kWait / kPause + 2));
        lock.release();
    }
}

fs::path temp_root(const QTemporaryDir& dir)
{
    return fs::path(dir.path().toStdString());
}

// Marks a holder inside its lock; false when another one already is.
bool enter(const fs::path& inside)
{
    const int mark = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (mark < 0)
        return false;
    ::close(mark);
    return true;
}

// In a child process: takes the lock, waiting up to `wait`, and stays in it for `stay`, alone;
// ends the child with 3 when it did not get the lock, 4 when another holder was in it too. The
// lock, held.
FileLock hold_alone(const fs::path& file, const fs::path& inside, std::chrono::milliseconds wait,
                    std::chrono::microseconds stay)
{
    FileLock lock = FileLock::take(file, wait);
    if (!lock.held())
        ::_exit(3);
    if (!enter(inside))
        ::_exit(4);
    std::this_thread::sleep_for(stay);
    ::unlink(inside.c_str());
    return lock;
}

// Waits for every child; the exit statuses, or -signal for those a signal ended.
std::vector<int> wait_for(const std::vector<pid_t>& children)
{
    std::vector<int> statuses;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    }
    return statuses;
}

// Counting writers in processes of their own, `rounds` each, that check they are alone under the
// lock; `prepare(p)` readies process p (its locks), and those `killed(p)` names end holding the
// lock in their last round, as a crash would. The exit status of each, -SIGKILL for the killed.
std::vector<int> run_counting_holders(const fs::path& root, int processes, int rounds,
                                      const std::function<void(int)>& prepare,
                                      const std::function<bool(int)>& killed)
{
    const fs::path file = root / ".count.lock";
    const fs::path count = root / "count";
    const fs::path inside = root / "inside";
    write_file(count, "0");
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        if (child < 0)
            break;
        if (child != 0) {
            children.push_back(child);
            continue;
        }
        prepare(p);
        for (int r = 0; r < rounds; ++r) {
            FileLock lock = FileLock::take(file, 60s);
            if (!lock.held())
                ::_exit(3);
            if (!enter(inside))
                ::_exit(4);
            int n = 0;
            std::ifstream(count) >> n;
            ::usleep(300);
            write_file(count, std::to_string(n + 1));
            ::unlink(inside.c_str());
            if (r == rounds - 1 && killed(p))
                ::raise(SIGKILL);
            lock.release();
        }
        ::_exit(0);
    }
    return wait_for(children);
}

// Where the system offers no locks, the lock file itself is the lock: naming its holder, readable
// by every taker, it keeps every other taker out until it is released.
TEST(FileLockRace, WithoutSystemLocksTheLockFileItselfKeepsOthersOut)
{
    for (const char* model : {"none", "unsupported"}) {
        SCOPED_TRACE(model);
        QTemporaryDir dir;
        const fs::path file = temp_root(dir) / ".book.xlsx.lock";
        const LockModel no_locks(model);
        FileLock first = [&] {
            const ka_test::ScopedMask mask(077);
            return FileLock::take(file, 2s);
        }();
        ASSERT_TRUE(first.held()) << first.error();
        const auto named = LockHolder::parse(read_file(file));
        ASSERT_TRUE(named) << read_file(file);
        EXPECT_EQ(named->pid, ::getpid());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);

        const FileLock second = FileLock::take(file, 100ms);
        EXPECT_EQ(second.state(), FileLock::State::Busy);
        ASSERT_TRUE(second.holder());
        EXPECT_EQ(second.holder()->pid, ::getpid());

        first.release();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(FileLock::take(file).held());
    }
}

// A folder on a file system that offers no locks, and the mark a holder leaves inside its lock.
class FileLockWithoutSystemLocks : public ::testing::Test {
protected:
    const LockModel no_locks{"none"};
    QTemporaryDir dir;
    const fs::path root = temp_root(dir);
    const fs::path inside = root / "inside";
};

// Writers in processes of their own where the system offers no locks, some killed while they
// hold the lock: each holder is alone in it, every count is kept, and the file a killed holder
// left is taken over by the next taker.
TEST_F(FileLockWithoutSystemLocks, HoldersAreAloneAndKilledOnesAreTakenOver)
{
    constexpr int kProcesses = 6;
    constexpr int kRounds = 12;
    // Half of them end holding the lock, as a crash would: its file stays behind.
    const auto killed = [](int p) { return p % 2 == 0; };
    const std::vector<int> statuses = run_counting_holders(
        root, kProcesses, kRounds, [](int) {}, killed);

    ASSERT_EQ(statuses.size(), std::size_t(kProcesses));
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(statuses[p], killed(p) ? -SIGKILL : 0) << "process " << p;
    EXPECT_EQ(read_file(root / "count"), std::to_string(kProcesses * kRounds));
}

// Several takers at once of a file whose holder was killed: while one of them takes it over, no
// other holds it too, and each gets it in turn, half of them ending without letting go.
TEST_F(FileLockWithoutSystemLocks, TakersOfAStaleFileAtOnceNeverBothHoldIt)
{
    const fs::path file = root / ".book.xlsx.lock";
    constexpr int kTakers = 5;
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            FileLock lock = FileLock::take(file);
            ::raise(SIGKILL);
        }
        wait_for({holder});
        ASSERT_TRUE(LockHolder::parse(read_file(file))) << "the killed holder named itself";

        std::vector<pid_t> takers;
        for (int t = 0; t < kTakers; ++t) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                FileLock lock = hold_alone(file, inside, 10s, 2ms);
                // Half of them end without letting go, leaving the next one more to take over.
                if (t % 2 == 0)
                    lock.release();
                ::_exit(0);
            }
            takers.push_back(child);
        }
        EXPECT_EQ(wait_for(takers), std::vector<int>(kTakers, 0));
        EXPECT_TRUE(FileLock::take(file).held());
        // No mark of a takeover, nor a file written for one, is left beside it.
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_EQ(entry.path().filename(), file.filename());
    }
}

// A lock file that shows no sign of life is taken over once the taker has watched it unchanged
// for the bound, whatever it names: another computer, a clone of this one, this computer's
// earlier start, a computer that reads no boot or machine id, a process here that runs (stopped),
// no one at all. Only where the name proves more, on this computer's start, is it taken over at
// once: its process gone, or its number another process's.
TEST(FileLockRace, AFileThatShowsNoSignOfLifeIsTakenOverWithinTheBoundOneThatEndedAtOnce)
{
    const LockModel no_locks("none");
    const ka_test::LockBound bound(1500ms);
    LockHolder me = LockHolder::self();
    me.token = "0000000000000000" + me.token.substr(16); // not this process's
    const auto with = [&](const std::function<void(LockHolder&)>& change) {
        LockHolder holder = me;
        change(holder);
        return holder.text();
    };
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    wait_for({ended});
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        bool at_once;
    };
    const std::string cut_short = me.text().substr(0, 40);
    const Case cases[] = {
        {"a process on another computer of the same name", with([](LockHolder& h) {
             h.machine = "another machine";
             h.boot = "another boot";
         }),
         0644, false},
        {"a process on a clone of this computer",
         with([](LockHolder& h) { h.boot = "another boot"; }), 0644, false},
        {"a process before this computer's start, without a machine id", with([](LockHolder& h) {
             h.boot = "an earlier boot";
             h.machine.clear();
         }),
         0644, false},
        {"a process on a computer that names no boot", with([](LockHolder& h) { h.boot.clear(); }),
         0644, false},
        {"a process here that runs", with([](LockHolder& h) {
             h.pid = ::getppid();
             h.start.clear();
         }),
         0644, false},
        {"a process in another container here",
         with([](LockHolder& h) { h.pid_space = "pid:[1]"; }), 0644, false},
        {"no one, in a holder's own file", "", 0644, false},
        {"no one, in a file anyone may write", "", 0666, false},
        {"a name cut short", cut_short, 0644, false},
        {"a process here that ended", with([&](LockHolder& h) { h.pid = ended; }), 0644, true},
        {"a number now another process's", with([](LockHolder& h) { h.start = "1"; }), 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(temp_root(dir).c_str(), 0755), 0);
        const fs::path file = temp_root(dir) / ".book.xlsx.lock";
        write_file(file, c.text);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        // However long ago the file was written: only this process's own watch counts.
        const timespec long_ago[2] = {{0, 0}, {0, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);

        FileLock first = FileLock::take(file, 300ms);

        EXPECT_EQ(first.held(), c.at_once) << first.error();
        FileLock later = std::move(first);
        if (!c.at_once) {
            EXPECT_EQ(read_file(file), c.text);
            const auto named = LockHolder::parse(c.text);
            EXPECT_EQ(later.holder().has_value(), named.has_value() && c.mode == 0644);
            if (named && later.holder()) {
                EXPECT_EQ(later.holder()->description(), named->description());
            }
            EXPECT_EQ(later.state(), FileLock::State::Busy);
            later = FileLock::take(file, 3s);
            EXPECT_TRUE(later.held()) << "still waiting after the bound";
        }
        const auto named = LockHolder::parse(read_file(file));
        ASSERT_TRUE(named);
        EXPECT_TRUE(made_by_this_process(*named)) << read_file(file);
        // Nothing of the takeover stays beside it.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp_root(dir)))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{".book.xlsx.lock"});
    }
}

// A lock held by its file's existence alone, where the system offered no locks, is not taken for
// a file left free by a taker for whom the system's locks work (the lock service came back).
TEST(FileLockRace, ALockHeldByItsFileAloneKeepsOutTakersWithSystemLocks)
{
    QTemporaryDir dir;
    const fs::path file = temp_root(dir) / ".book.xlsx.lock";
    std::optional<LockModel> no_locks(std::in_place, "none");
    FileLock held = FileLock::take(file);
    ASSERT_TRUE(held.held()) << held.error();
    no_locks.reset();

    const FileLock other = FileLock::take(file, 100ms);
    EXPECT_EQ(other.state(), FileLock::State::Busy);
    ASSERT_TRUE(other.holder());
    EXPECT_TRUE(other.holder()->by_existence);
    held.release();
    EXPECT_TRUE(FileLock::take(file).held());
}

// A lock file made by a user whose mask is 077 is one another user may take, also on NFS, where
// an exclusive lock needs a handle open for writing.
TEST(FileLockRace, AnotherUserTakesTheLockWhateverTheCreatorsMaskOnNfsToo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to take the lock as a second user";
    const LockModel nfs("nfs");
    QTemporaryDir dir;
    const fs::path root = temp_root(dir);
    fs::permissions(root, fs::perms::all);
    const fs::path file = root / ".book.xlsx.lock";
    FileLock held = [&] {
        const ka_test::ScopedMask mask(077);
        return FileLock::take(file);
    }();
    ASSERT_TRUE(held.held()) << held.error();

    const int busy = ka_test::in_child_process(ka_test::kOtherUser, root, true, [&] {
        const FileLock lock = FileLock::take(file, 100ms);
        return lock.state() == FileLock::State::Busy && lock.holder() &&
               lock.holder()->pid == ::getppid();
    });
    if (busy == ka_test::kCannotReach)
        GTEST_SKIP() << "another user cannot reach " << root;
    EXPECT_EQ(busy, 0) << "the other user did not find the lock held";
    held.release();
    EXPECT_EQ(ka_test::in_child_process(ka_test::kOtherUser, root, true,
                                        [&] { return FileLock::take(file).held(); }),
              0);
}

// The text of a lock file whose holder ended: a process of this machine's that is gone.
std::string ended_holders_text(bool by_existence)
{
    LockHolder ended = LockHolder::self();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    wait_for({child});
    ended.pid = child;
    ended.by_existence = by_existence;
    return ended.text();
}

// Copies for which the system's locks work and copies for which they fail (at once, or after
// half a second, as a request to a server without its lock service does) share one lock, some
// of them killed while they hold it: each holder is alone in it, and every count is kept.
TEST(FileLockRace, CopiesWithAndWithoutSystemLocksNeverBothHold)
{
    for (const char* failing : {"none", "slow-none"}) {
        SCOPED_TRACE(failing);
        QTemporaryDir dir;
        constexpr int kProcesses = 6;
        const int rounds = std::strcmp(failing, "none") == 0 ? 12 : 3;
        const auto killed = [](int p) { return p % 3 == 0; };
        const std::vector<int> statuses = run_counting_holders(
            temp_root(dir), kProcesses, rounds,
            [failing](int p) {
                if (p % 2 == 1)
                    ::setenv("KA_TEST_LOCKS", failing, 1);
            },
            killed);

        ASSERT_EQ(statuses.size(), std::size_t(kProcesses));
        for (int p = 0; p < kProcesses; ++p)
            EXPECT_EQ(statuses[p], killed(p) ? -SIGKILL : 0) << "process " << p;
        EXPECT_EQ(read_file(temp_root(dir) / "count"), std::to_string(kProcesses * rounds));
    }
}

// A folder, where the system's locks work and where they fail.
class FileLockWithAndWithoutSystemLocks : public ::testing::TestWithParam<const char*> {
protected:
    const LockModel locks{GetParam()};
    QTemporaryDir dir;
    const fs::path file = temp_root(dir) / ".book.xlsx.lock";

    // In a child that became another computer (which keeps its own locks): the test's.
    void use_locks_of_the_test() const { ::setenv("KA_TEST_LOCKS", GetParam(), 1); }
};

INSTANTIATE_TEST_SUITE_P(Locks, FileLockWithAndWithoutSystemLocks,
                         ::testing::Values("system", "none"));

// Where the file system has no hard links, a lock file is created, then locked and named: copies
// with the system's locks and without never take one being made for one left, and a killed
// holder's is still taken over.
TEST(FileLockRace, WithoutHardLinksCopiesWithAndWithoutSystemLocksNeverBothHold)
{
    QTemporaryDir dir;
    ::setenv("KA_TEST_LINKS", "none", 1);
    constexpr int kProcesses = 6;
    constexpr int kRounds = 12;
    const auto killed = [](int p) { return p % 3 == 0; };
    const std::vector<int> statuses = run_counting_holders(
        temp_root(dir), kProcesses, kRounds,
        [](int p) {
            if (p % 2 == 1)
                ::setenv("KA_TEST_LOCKS", "none", 1);
        },
        killed);
    ::unsetenv("KA_TEST_LINKS");

    ASSERT_EQ(statuses.size(), std::size_t(kProcesses));
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(statuses[p], killed(p) ? -SIGKILL : 0) << "process " << p;
    EXPECT_EQ(read_file(temp_root(dir) / "count"), std::to_string(kProcesses * kRounds));
}

// A copy killed at any moment of a take or a release, with the system's locks and without,
// never leaves a lock file that keeps the next taker out: what it leaves names it, or nothing.
TEST_P(FileLockWithAndWithoutSystemLocks, ACopyKilledAtAnyMomentNeverKeepsTheNextTakerOut)
{
    {
        // Ended at the worst moment for a take that empties a file before naming it in there;
        // a take that never does so ends holding the lock, and is taken over all the same.
        const pid_t emptied = ::fork();
        ASSERT_GE(emptied, 0);
        if (emptied == 0) {
            ka_test_after_ftruncate = [] { ::raise(SIGKILL); };
            const FileLock lock = FileLock::take(file);
            ::raise(SIGKILL);
        }
        wait_for({emptied});
        ASSERT_TRUE(FileLock::take(file, 100ms).held()) << read_file(file);

        std::mt19937 random(20261218);
        for (int trial = 0; trial < 150; ++trial) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;)
                    FileLock::take(file).release();
            }
            ::usleep(200 + random() % 400);
            ::kill(child, SIGKILL);
            wait_for({child});

            FileLock next = FileLock::take(file, 100ms);
            ASSERT_TRUE(next.held()) << "trial " << trial << ": " << read_file(file);
        }
    }
}

// A holder's name that cannot be written (a full disk, a quota, a file size limit) leaves the
// lock Unavailable and nothing at its name: a lock file that names no one would be no lock for a
// copy without the system's locks.
TEST(FileLockRace, ACopyThatCannotNameItselfDoesNotHoldTheLock)
{
    QTemporaryDir dir;
    const fs::path root = temp_root(dir);
    const fs::path file = root / ".book.xlsx.lock";
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale file there" : "nothing there");
        if (stale)
            write_file(file, ended_holders_text(false));
        const std::string before = stale ? read_file(file) : std::string();
        const int status = ka_test::in_child_process(std::nullopt, root, true, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit no_room{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &no_room);
            const FileLock lock = FileLock::take(file, 100ms);
            return lock.state() == FileLock::State::Unavailable && lock.error_number() == EFBIG;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fs::exists(file), stale);
        if (stale) {
            EXPECT_EQ(read_file(file), before);
        }
        fs::remove(file);
    }
}

// A holder lets go of the lock file only while the name leads to its own: a file another taker
// put there stays.
TEST_P(FileLockWithAndWithoutSystemLocks, AReleaseLeavesAFileItDoesNotOwn)
{
    {
        FileLock held = FileLock::take(file);
        ASSERT_TRUE(held.held()) << held.error();
        const fs::path other = temp_root(dir) / "other";
        write_file(other, "another holder's");
        ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);

        held.release();

        EXPECT_EQ(read_file(file), "another holder's");
    }
}

// Runs `work` as another user, beside a stale lock file this user left (0644, naming a holder
// that ended) in a folder of `folder_mode`: the child's status (in_child_process).
int beside_a_stale_file_as_another_user(const QTemporaryDir& dir, mode_t folder_mode,
                                        const std::function<bool(const fs::path&)>& work)
{
    const fs::path root = temp_root(dir);
    const fs::path file = root / ".book.xlsx.lock";
    write_file(file, ended_holders_text(false));
    if (::chmod(file.c_str(), 0644) != 0 || ::chmod(root.c_str(), folder_mode) != 0)
        return -1;
    return ka_test::in_child_process(ka_test::kOtherUser, root, true, [&] { return work(file); });
}

// A stale lock file this user may only read (another user's, left by a holder that ended) is
// taken over by a copy whose system's locks work the one way every copy takes a stale file over:
// a copy without them then finds it held by that copy, not by the ended holder.
TEST(FileLockRace, AStaleFileThisUserMayOnlyReadIsTakenOverOneWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a file another user may only read";
    QTemporaryDir dir;
    const int status = beside_a_stale_file_as_another_user(dir, 0777, [](const fs::path& file) {
        const FileLock with_locks = FileLock::take(file, 100ms);
        if (!with_locks.held())
            return false;
        const LockModel no_locks("none");
        const FileLock without = FileLock::take(file, 100ms);
        return without.state() == FileLock::State::Busy && without.holder() &&
               without.holder()->pid == ::getpid();
    });
    if (status == ka_test::kCannotReach)
        GTEST_SKIP() << "another user cannot reach " << temp_root(dir);
    EXPECT_EQ(status, 0);
}

// A stale lock file another user left in a folder that keeps each user's files to that user
// (sticky) cannot be taken over by this one: the lock is Unavailable at once, with the reason,
// never Busy with no one named.
TEST(FileLockRace, AStaleFileThisUserMayNotReplaceLeavesTheLockUnavailable)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a file another user may not replace";
    QTemporaryDir dir;
    const int status = beside_a_stale_file_as_another_user(dir, 01777, [](const fs::path& file) {
        const FileLock lock = FileLock::take(file, 2s);
        return lock.state() == FileLock::State::Unavailable && lock.error_number() == EPERM;
    });
    if (status == ka_test::kCannotReach)
        GTEST_SKIP() << "another user cannot reach " << temp_root(dir);
    EXPECT_EQ(status, 0);
}

// A user who may write neither the folder nor the file the lock guards can neither let a second
// holder in nor keep anyone out, whatever they write into a lock file they can open: only what
// a lock file's holder alone could have written decides who holds it.
// A holder no one can judge ended: root's process 1 here, held by its file's existence.
LockHolder process_one_by_existence()
{
    LockHolder forged = LockHolder::self();
    forged.pid = 1;
    forged.user = "root";
    forged.by_existence = true;
    return forged;
}

TEST(FileLockRace, AnotherUserWhoMayWriteOnlyTheLockFileDecidesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be the user who may not write the folder";
    const LockHolder forged = process_one_by_existence();
    const std::string forged_text = forged.text();
    LockHolder gone = forged;
    gone.pid = std::numeric_limits<pid_t>::max();
    struct Case {
        const char* what;
        const char* model;
        // The file there before the other user writes: held by this process, or left stale
        // with these permissions by a copy that ended.
        bool held;
        mode_t stale_mode;
        std::string written; // what the other user writes into it, when they can
    };
    const Case cases[] = {
        {"a held file, rewritten to name a holder that ended, without locks", "none", true, 0,
         gone.text()},
        {"a held file, rewritten to name a holder that ended, with locks", "system", true, 0,
         gone.text()},
        {"a stale file of this version, rewritten to name a running holder", "system", false, 0644,
         forged_text},
        {"a stale file an earlier version left writable by all, rewritten so", "system", false,
         0666, forged_text},
    };
    // A live holder stays whatever is written, past the bound; a stale file is taken over.
    const ka_test::LockBound bound(600ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LockModel locks(c.model);
        QTemporaryDir dir;
        const fs::path root = temp_root(dir);
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        const fs::path file = root / ".book.xlsx.lock";
        std::optional<FileLock> held;
        if (c.held) {
            held.emplace(FileLock::take(file));
            ASSERT_TRUE(held->held()) << held->error();
        } else {
            write_file(file, ended_holders_text(false));
            ASSERT_EQ(::chmod(file.c_str(), c.stale_mode), 0);
        }
        const int status = ka_test::in_child_process(ka_test::kOtherUser, root, false, [&] {
            const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd >= 0) {
                const auto written = ::write(fd, c.written.data(), c.written.size());
                ::close(fd);
                return written == static_cast<ssize_t>(c.written.size());
            }
            return true;
        });
        if (status == ka_test::kCannotReach)
            GTEST_SKIP() << "another user cannot reach " << root;
        ASSERT_EQ(status, 0);

        const FileLock next = FileLock::take(file, 2s);

        EXPECT_EQ(next.held(), !c.held) << next.error();
        if (next.state() == FileLock::State::Busy) {
            ASSERT_TRUE(next.holder());
            EXPECT_EQ(next.holder()->pid, ::getpid());
        }
    }
}

// Two computers that share the folder, each with its own identity and its own locks: this one's
// flock() and the other's record locks never meet, as a file server's own user and its clients,
// or computers on a mount whose locks stay on each, never see each other's.
class FileLockOnTwoComputers : public ::testing::TestWithParam<const char*> {
protected:
    QTemporaryDir dir;
    const fs::path root = temp_root(dir);
    const fs::path file = root / ".book.xlsx.lock";

    // Runs `work` in a child process on the computer named `computer` ("" for this one), with
    // this test's locks: the child's status, kNoOtherComputer when it cannot be that computer.
    int on(const std::string& computer, const std::function<bool()>& work)
    {
        return ka_test::in_child_process(std::nullopt, root, true, [&] {
            become(computer);
            return work();
        });
    }
    // A holder on `computer` that keeps the lock until killed; -1 when none could start.
    pid_t holder_on(const std::string& computer)
    {
        return ka_test::start_holder([&](const std::function<void(bool)>& stay) {
            become(computer);
            FileLock lock = FileLock::take(file, 2s);
            stay(lock.held());
        });
    }
    // In a child process: runs on `computer` ("" for this one), with this test's locks; ends
    // the child with kNoOtherComputer when it cannot.
    void become(const std::string& computer) const
    {
        if (!computer.empty() && !ka_test::become_another_computer(computer, root))
            ::_exit(ka_test::kNoOtherComputer);
        use_locks();
    }
    // "none": no computer offers locks; "shared": every computer's locks meet (a file server's
    // lock service); else each keeps its own.
    void use_locks() const
    {
        if (std::strcmp(GetParam(), "none") == 0)
            ::setenv("KA_TEST_LOCKS", "none", 1);
        else if (std::strcmp(GetParam(), "shared") == 0)
            ::unsetenv("KA_TEST_LOCKS");
    }
};

INSTANTIATE_TEST_SUITE_P(Locks, FileLockOnTwoComputers, ::testing::Values("own", "shared", "none"));

// A copy on one computer never takes the lock of a live holder on the other, however long it
// waits: it names the holder. Once the holder is killed, the copy on the other computer takes
// its lock over within the bound, whether or not their locks meet, without waiting for a copy on
// the holder's own computer.
TEST_P(FileLockOnTwoComputers, AHolderOnAnotherComputerIsWaitedForWhileItLivesThenTakenOver)
{
    const ka_test::LockBound bound(600ms);
    for (const bool holder_elsewhere : {false, true}) {
        SCOPED_TRACE(holder_elsewhere ? "the holder on the other computer" : "the holder here");
        const std::string holders = holder_elsewhere ? "pc-b" : "";
        const std::string takers = holder_elsewhere ? "" : "pc-b";
        const pid_t holder = holder_on(holders);
        ASSERT_GT(holder, 0) << "no holder started";

        const int waited = on(takers, [&] {
            const FileLock lock = FileLock::take(file, 2s);
            return lock.state() == FileLock::State::Busy && lock.holder() &&
                   lock.holder()->pid == holder &&
                   lock.holder_note() == " (" + lock.holder()->description() + ")";
        });
        if (waited == ka_test::kNoOtherComputer)
            GTEST_SKIP() << "no namespaces here, to be another computer";
        EXPECT_EQ(waited, 0) << "a copy on the other computer took a live holder's lock";

        ::kill(holder, SIGKILL);
        wait_for({holder});
        EXPECT_EQ(on(takers, [&] { return FileLock::take(file, 2s).held(); }), 0)
            << "a copy on the other computer still waits for a holder that was killed";
    }
}

// Counting writers on both computers, half on each: each is alone in the lock, and every count
// is kept.
TEST_P(FileLockOnTwoComputers, CopiesOnBothComputersAreAloneInTheLock)
{
    const pid_t probe = holder_on("pc-b");
    if (probe < 0)
        GTEST_SKIP() << "no namespaces here, to be another computer";
    ::kill(probe, SIGKILL);
    wait_for({probe});
    ASSERT_EQ(on("pc-b", [&] { return FileLock::take(file).held(); }), 0);
    constexpr int kProcesses = 6;
    constexpr int kRounds = 10;
    const std::vector<int> statuses = run_counting_holders(
        root, kProcesses, kRounds, [&](int p) { become(p % 2 == 1 ? "pc-b" : ""); },
        [](int) { return false; });

    EXPECT_EQ(statuses, std::vector<int>(kProcesses, 0));
    EXPECT_EQ(read_file(root / "count"), std::to_string(kProcesses * kRounds));
}

// A release that cannot look at or remove its lock file (a network file system's error) tries
// again; a file it still could not remove shows no more sign of life: this process takes it for
// ended at once, and every other copy, on this computer or another, with locks or without,
// within the bound, never waiting for this process's next take. A takeover whose rename the
// server carried out but answered as failed finds its own file at the name, and holds; one that
// cannot even look leaves a file no one holds, which goes still as any other.
// Where a test sets it: every look at the lock file fails from the next rename on.
std::optional<ka_test::FailingLooks>* g_before_rename_look_fails = nullptr;

TEST_P(FileLockWithAndWithoutSystemLocks, AFailedReleaseOrALostReplyKeepsNoOneOut)
{
    const ka_test::LockBound bound(500ms);
    // Takes the lock and releases it while the next `removals` removals fail (and every look,
    // with `looks_fail`).
    const auto take_and_release_failing = [&](int removals, bool looks_fail) {
        FileLock held = FileLock::take(file);
        ASSERT_TRUE(held.held()) << held.error();
        std::optional<ka_test::FailingLooks> looks;
        if (looks_fail)
            looks.emplace(file.filename().string(), EIO);
        ka_test_failing_removals = removals;
        held.release();
        ka_test_failing_removals = 0;
    };
    // Another copy, on this computer or on another, that waits past the bound.
    const auto another_copy_takes = [&](const std::string& computer) {
        return ka_test::in_child_process(std::nullopt, temp_root(dir), true, [&] {
            if (!computer.empty() && !ka_test::become_another_computer(computer, temp_root(dir)))
                ::_exit(ka_test::kNoOtherComputer);
            use_locks_of_the_test();
            return FileLock::take(file, 2s).held();
        });
    };
    // Each copy finds the file as it was left: the one before took it and let it go.
    const auto expect_others_take = [&] {
        const std::string left = read_file(file);
        for (const std::string computer : {"pc-b", ""}) {
            SCOPED_TRACE(computer.empty() ? "a copy here" : "a copy on another computer");
            if (!fs::exists(file))
                write_file(file, left);
            const int status = another_copy_takes(computer);
            if (status != ka_test::kNoOtherComputer) {
                EXPECT_EQ(status, 0) << read_file(file);
            }
        }
    };
    {
        SCOPED_TRACE("one failed removal");
        take_and_release_failing(1, false);
        EXPECT_FALSE(fs::exists(file));
    }
    for (const bool by_look : {false, true}) {
        SCOPED_TRACE(by_look ? "every look fails" : "every removal fails");
        take_and_release_failing(by_look ? 0 : 1000, by_look);
        ASSERT_TRUE(fs::exists(file));

        FileLock again = FileLock::take(file, 100ms);
        EXPECT_TRUE(again.held()) << "this process waits for itself: " << read_file(file);
        again.release();
        EXPECT_FALSE(fs::exists(file));
    }
    {
        SCOPED_TRACE("other copies, this process taking no lock again");
        take_and_release_failing(1000, false);
        ASSERT_TRUE(fs::exists(file));
        expect_others_take();
    }
    for (const bool looks_fail : {false, true}) {
        SCOPED_TRACE(looks_fail ? "a takeover's lost reply, and its look failing"
                                : "a takeover's lost reply");
        write_file(file, ended_holders_text(std::strcmp(GetParam(), "none") == 0));
        ka_test_lost_rename_replies = 1;
        std::optional<ka_test::FailingLooks> looks;
        if (looks_fail) {
            g_before_rename_look_fails = &looks;
            ka_test_before_rename = [](const char* to) {
                if (g_before_rename_look_fails != nullptr && !*g_before_rename_look_fails)
                    g_before_rename_look_fails->emplace(fs::path(to).filename().string(), EIO);
            };
        }
        FileLock taken = FileLock::take(file, 100ms);
        ka_test_before_rename = nullptr;
        g_before_rename_look_fails = nullptr;
        looks.reset();
        ka_test_lost_rename_replies = 0;
        EXPECT_EQ(taken.held(), !looks_fail) << taken.error();
        if (looks_fail) {
            ASSERT_TRUE(LockHolder::parse(read_file(file))) << "the taker's file is in place";
            expect_others_take();
        } else {
            taken.release();
            EXPECT_FALSE(fs::exists(file));
            expect_others_take();
        }
    }
}

// Where there are no hard links, a lock file is created, then locked and named. Its creator,
// stalled in between past the age a file that names no one is taken for left, finds a taker
// renaming its own file over it: one of the two holds, never both, whether the creator waits
// for that takeover to end or gives its file up at its deadline and tries again meanwhile.
TEST_P(FileLockWithAndWithoutSystemLocks, AStalledCreatorNeverHoldsBesideATaker)
{
    struct Stall {
        fs::path file;
        std::thread::id creator;
        std::atomic<bool> stalled{false};
        std::atomic<bool> taker_at_rename{false};
        std::atomic<bool> go{false};
        std::optional<FileLock> taken;
        std::thread taker;
    };
    static Stall* stall = nullptr;
    ka_test_before_flock = [](int fd) {
        // The creator's file at the lock's name, not yet locked nor named: the creator stalls
        // there while the file grows old, and a taker comes.
        if (stall == nullptr || std::this_thread::get_id() != stall->creator || stall->stalled)
            return;
        struct stat by_name {};
        struct stat by_handle {};
        if (::lstat(stall->file.c_str(), &by_name) != 0 || ::fstat(fd, &by_handle) != 0 ||
            by_name.st_ino != by_handle.st_ino)
            return;
        stall->stalled = true;
        const auto long_ago =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 60s);
        const timespec times[2] = {{long_ago, 0}, {long_ago, 0}};
        ::utimensat(AT_FDCWD, stall->file.c_str(), times, 0);
        stall->taker = std::thread([] { stall->taken.emplace(FileLock::take(stall->file, 3s)); });
        while (!stall->taker_at_rename)
            std::this_thread::sleep_for(1ms);
    };
    ka_test_before_rename = [](const char* to) {
        if (stall == nullptr || std::this_thread::get_id() == stall->creator || stall->file != to ||
            stall->taker_at_rename)
            return;
        // The taker, between its last look and its rename: stalled until told.
        stall->taker_at_rename = true;
        while (!stall->go)
            std::this_thread::sleep_for(1ms);
    };
    ::setenv("KA_TEST_LINKS", "none", 1);
    const ka_test::LockBound bound(300ms);
    for (const auto creators_wait : {2000ms, 100ms}) {
        SCOPED_TRACE("the creator waits " + std::to_string(creators_wait.count()) + " ms");
        Stall here;
        here.file = temp_root(dir) / (".book-" + std::to_string(creators_wait.count()) + ".lock");
        here.creator = std::this_thread::get_id();
        stall = &here;
        std::thread release_the_taker([] {
            while (!stall->taker_at_rename)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(500ms);
            stall->go = true;
        });

        FileLock created = FileLock::take(here.file, creators_wait);
        bool creator_held = created.held();
        if (!creator_held && !here.go) {
            // Given up to the taker still under way: a second try meanwhile waits for it.
            created = FileLock::take(here.file, 100ms);
            creator_held = created.held();
            EXPECT_FALSE(here.go) << "the taker went on before the second try ended";
        }
        release_the_taker.join();
        here.taker.join();
        stall = nullptr;

        ASSERT_TRUE(here.stalled);
        ASSERT_TRUE(here.taken);
        EXPECT_FALSE(creator_held && here.taken->held()) << "both hold";
        EXPECT_TRUE(creator_held || here.taken->held()) << "neither holds";
    }
    ka_test_before_flock = nullptr;
    ka_test_before_rename = nullptr;
    ::unsetenv("KA_TEST_LINKS");
}

// Another user of a folder anyone may write can make a lock file of their own; it names a
// holder only where that holder is its owner, or it would keep every taker out for ever in the
// name of someone else. Anything at a takeover mark's name that is no taker's file, and a stale
// file whose token no file name could hold, leave the lock Unavailable with the reason at once,
// or taken over: never Busy for ever.
TEST(FileLockRace, WhatAnotherUserPlantsOrNoProgramWritesDecidesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to plant files as another user";
    const LockHolder forged = process_one_by_existence();
    struct Case {
        const char* what;
        std::string stale;    // the stale lock file's text, root's own file
        mode_t planted;       // what another user puts at the takeover mark's name: a file
                              // type, with the permissions of a file; 0: nothing
        bool forged_by_other; // the lock file is the other user's own, naming forged
        bool taken_over;
    };
    LockHolder slash = LockHolder::self();
    slash.pid = std::numeric_limits<pid_t>::max();
    slash.token = "a/b";
    LockHolder long_token = slash;
    long_token.token = std::string(300, 'x');
    const Case cases[] = {
        {"another user's file naming root's process 1", "", 0, true, true},
        {"a stale file whose token holds a slash", slash.text(), 0, false, true},
        {"a stale file whose token no file name can hold", long_token.text(), 0, false, true},
        {"a folder at the takeover mark", ended_holders_text(true), S_IFDIR | 0755, false, false},
        {"a FIFO at the takeover mark", ended_holders_text(true), S_IFIFO | 0644, false, false},
        {"a file only its maker may read at the mark", ended_holders_text(true), S_IFREG | 0600,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const fs::path root = temp_root(dir);
        ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
        const fs::path file = root / ".book.xlsx.lock";
        if (c.forged_by_other) {
            ASSERT_EQ(ka_test::in_child_process(ka_test::kOtherUser, root, true,
                                                [&] {
                                                    write_file(file, forged.text());
                                                    return ::chmod(file.c_str(), 0644) == 0;
                                                }),
                      0);
        } else {
            write_file(file, c.stale);
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        const auto long_ago =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 60s);
        const timespec times[2] = {{long_ago, 0}, {long_ago, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        if (c.planted != 0) {
            const fs::path mark = detail::takeover_mark(file, c.stale, 0);
            if (S_ISDIR(c.planted))
                ASSERT_EQ(::mkdir(mark.c_str(), c.planted & 0777), 0);
            else if (S_ISFIFO(c.planted))
                ASSERT_EQ(::mkfifo(mark.c_str(), c.planted & 0777), 0);
            else
                write_file(mark, "");
            ASSERT_EQ(::chmod(mark.c_str(), c.planted & 0777), 0);
        }

        const int status = ka_test::in_child_process(
            c.forged_by_other ? std::nullopt : std::optional<uid_t>(ka_test::kOtherUser), root,
            true, [&] {
                // A file that names no one its owner made is taken over once it stayed still.
                const ka_test::LockBound bound(300ms);
                const FileLock lock = FileLock::take(file, 1500ms);
                if (c.taken_over)
                    return lock.held();
                return lock.state() == FileLock::State::Unavailable &&
                       lock.error().find(".takeover-") != std::string::npos;
            });
        if (status == ka_test::kCannotReach)
            GTEST_SKIP() << "another user cannot reach " << root;
        EXPECT_EQ(status, 0) << read_file(file);
    }
}

} // namespace
} // namespace core

namespace core {
namespace {

// How a copy runs in a share test: on this computer, another one, or a clone of this one, with
// the share's view of its files (KA_TEST_MODES, KA_TEST_INODE_SHIFT) and its locks.
struct Copy {
    enum class Where { Here, OtherComputer, Clone } where = Where::Here;
    const char* locks = nullptr;       // KA_TEST_LOCKS; none: the computer's own
    const char* modes = nullptr;       // KA_TEST_MODES
    const char* inode_shift = nullptr; // KA_TEST_INODE_SHIFT

    // In a child process: becomes that copy; ends the child with kNoOtherComputer when it cannot.
    void become(const fs::path& scratch) const
    {
        const bool became =
            where == Where::Here ||
            (where == Where::OtherComputer ? ka_test::become_another_computer("pc-b", scratch)
                                           : ka_test::become_a_clone("b", scratch));
        if (!became)
            ::_exit(ka_test::kNoOtherComputer);
        if (locks != nullptr)
            ::setenv("KA_TEST_LOCKS", locks, 1);
        if (modes != nullptr)
            ::setenv("KA_TEST_MODES", modes, 1);
        if (inode_shift != nullptr)
            ::setenv("KA_TEST_INODE_SHIFT", inode_shift, 1);
    }
};

// A live holder is never taken over, on a share that shows every file as writable by everyone,
// by a clone of its computer, or by a computer that numbers the share's files its own way,
// however long the taker waits; once it is killed, the taker takes its lock over within the bound.
TEST(FileLockOnShares, ALiveHolderIsNeverTakenOverAndAKilledOneIsWithinTheBound)
{
    using Where = Copy::Where;
    struct Case {
        const char* what;
        Copy holder;
        Copy taker;
    };
    const Case cases[] = {
        {"every file shown 0666, locks kept on each computer",
         {Where::OtherComputer, nullptr, "0666"},
         {Where::Here, nullptr, "0666"}},
        {"every file shown 0666, no locks",
         {Where::Here, "none", "0666"},
         {Where::Here, "none", "0666"}},
        {"a clone of this computer holds", {Where::Clone}, {Where::Here}},
        {"this computer holds, its clone takes", {Where::Here}, {Where::Clone}},
        {"a clone without locks", {Where::Clone, "none"}, {Where::Here, "none"}},
        {"file numbers shifted on the holder's computer",
         {Where::OtherComputer, nullptr, nullptr, "1000"},
         {Where::Here}},
    };
    const ka_test::LockBound bound(500ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const fs::path root = temp_root(dir);
        const fs::path file = root / ".book.xlsx.lock";
        const pid_t holder = ka_test::start_holder([&](const std::function<void(bool)>& stay) {
            c.holder.become(root);
            FileLock lock = FileLock::take(file, 2s);
            stay(lock.held());
        });
        ASSERT_GT(holder, 0) << "no holder started";
        const int waited = ka_test::in_child_process(std::nullopt, root, true, [&] {
            c.taker.become(root);
            // Named where only its holder can have written the file (not on a share that lets
            // everyone write it).
            const FileLock lock = FileLock::take(file, 2s);
            return lock.state() == FileLock::State::Busy &&
                   (c.taker.modes != nullptr || (lock.holder() && lock.holder()->pid == holder));
        });
        ::kill(holder, SIGKILL);
        wait_for({holder});
        if (waited == ka_test::kNoOtherComputer)
            GTEST_SKIP() << "no namespaces here, to be another computer";
        EXPECT_EQ(waited, 0) << "a live holder was taken over";
        EXPECT_EQ(ka_test::in_child_process(std::nullopt, root, true,
                                            [&] {
                                                c.taker.become(root);
                                                return FileLock::take(file, 2s).held();
                                            }),
                  0)
            << "a killed holder's lock is still waited for";
    }
}

// Takers on two computers that number the share's files apart, at once, of one stale file, each
// stalled at its rename: takers agree through what the file says, never through its number, and
// only one of them holds at a time.
TEST(FileLockOnShares, TakersOnComputersThatNumberFilesApartNeverBothHold)
{
    const ka_test::LockBound bound(300ms);
    for (const char* locks : {"record", "none"}) {
        SCOPED_TRACE(locks);
        QTemporaryDir dir;
        const fs::path root = temp_root(dir);
        const fs::path file = root / ".book.xlsx.lock";
        const fs::path inside = root / "inside";
        // A holder that stopped before it could name itself, long ago.
        write_file(file, "");
        const timespec long_ago[2] = {{0, 0}, {0, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
        std::vector<pid_t> takers;
        for (int t = 0; t < 4; ++t) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                Copy copy{t % 2 == 0 ? Copy::Where::Here : Copy::Where::OtherComputer, locks,
                          nullptr, t % 2 == 0 ? nullptr : "1000"};
                copy.become(root);
                ka_test_before_rename = [](const char* to) {
                    if (std::string_view(to).ends_with(".lock"))
                        ::usleep(100000);
                };
                hold_alone(file, inside, 5s, 200ms);
                ::_exit(0);
            }
            takers.push_back(child);
        }
        const std::vector<int> statuses = wait_for(takers);
        if (std::count(statuses.begin(), statuses.end(), ka_test::kNoOtherComputer) > 0)
            GTEST_SKIP() << "no namespaces here, to be another computer";
        EXPECT_EQ(statuses, std::vector<int>(takers.size(), 0)) << "4: two held at once";
    }
}

// A stale lock file another user left in a folder that keeps each user's files to that user
// (sticky), naming a holder on this computer that ended or one on another computer that stopped
// showing signs of life: this user waits for it as for any holder while it could live, then the
// lock is Unavailable with whose file it is and whom to ask, never a hint to remove it.
TEST(FileLockOnShares, AnotherUsersStaleFileInAStickyFolderSaysWhomToAsk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a file another user may not replace";
    LockHolder elsewhere = LockHolder::self();
    elsewhere.host = "pc-b";
    elsewhere.boot = "another boot";
    elsewhere.token = "0000000000000000" + elsewhere.token.substr(16);
    const ka_test::LockBound bound(300ms);
    for (const std::string& text : {ended_holders_text(false), elsewhere.text()}) {
        SCOPED_TRACE(text);
        QTemporaryDir dir;
        const fs::path root = temp_root(dir);
        const fs::path file = root / ".book.xlsx.lock";
        write_file(file, text);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(root.c_str(), 01777), 0);
        const int status = ka_test::in_child_process(ka_test::kOtherUser, root, true, [&] {
            const FileLock lock = FileLock::take(file, 1500ms);
            const std::string error = lock.error();
            return lock.state() == FileLock::State::Unavailable && lock.error_number() == EPERM &&
                   error.find("root") != std::string::npos &&
                   error.find("administrator") != std::string::npos &&
                   error.find("once no copy runs") == std::string::npos;
        });
        if (status == ka_test::kCannotReach)
            GTEST_SKIP() << "another user cannot reach " << root;
        EXPECT_EQ(status, 0);
    }
}

} // namespace
} // namespace core

namespace core {
namespace {

// A holder knows whether it still holds right before it puts its work in place: while it lives
// it does, whatever its own thread does (here, sleeping past the bound); once stopped past the
// bound and taken over, or once its file was removed by hand, it does not, and a save of the file
// its lock guards may not be published. A file no lock of this process guards may be.
TEST(FileLockRace, AHolderTakenOverKnowsItBeforeItPublishes)
{
    const ka_test::LockBound bound(400ms);
    QTemporaryDir dir;
    const fs::path root = temp_root(dir);
    const fs::path book = root / "book.xlsx";
    {
        SCOPED_TRACE("alive");
        const FileLock lock = lock_for_rewrite(book);
        ASSERT_TRUE(lock.held());
        std::this_thread::sleep_for(1200ms);
        EXPECT_TRUE(lock.still_held());
        EXPECT_TRUE(may_publish(book));
        EXPECT_TRUE(may_publish(root / "other.xlsx"));
    }
    {
        SCOPED_TRACE("its file removed by hand");
        const FileLock lock = lock_for_rewrite(book);
        ASSERT_TRUE(lock.held());
        fs::remove(lock.file());
        EXPECT_FALSE(lock.still_held());
        EXPECT_FALSE(may_publish(book));
    }
    {
        SCOPED_TRACE("stopped past the bound, then taken over");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const FileLock lock = lock_for_rewrite(book);
            const char held = lock.held() ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1 || held != 'y')
                ::_exit(3);
            ::raise(SIGSTOP);
            ::_exit(!lock.still_held() && !may_publish(book) ? 0 : 1);
        }
        ::close(ready[1]);
        char held = 'n';
        ASSERT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(held, 'y');
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
        ASSERT_TRUE(WIFSTOPPED(status));

        const FileLock taken = lock_for_rewrite(book, 3s);
        EXPECT_TRUE(taken.held()) << "a stopped holder is never taken over";
        ::kill(holder, SIGCONT);
        EXPECT_EQ(wait_for({holder}), std::vector<int>{0}) << "the stopped holder would publish";
        EXPECT_TRUE(taken.still_held());
        EXPECT_TRUE(may_publish(book));
    }
}

} // namespace
} // namespace core
