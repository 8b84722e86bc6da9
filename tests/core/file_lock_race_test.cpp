// The lock where the system's flock() is made to behave as no test could make a real system
// behave on cue: another process removing or replacing the lock file between our lock and our
// look at its name, and file systems that offer no locks or lock only through a handle open for
// writing (support/lock_model.cpp, linked in).
#include "core/file_lock.h"

#include "core/lock_holder.h"
#include "support/files.h"
#include "support/lock_model.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

// Every lock we get is on a file the name no longer leads to, which counts as not had. The wait
// still ends at its bound, Busy, trying again only after a pause each time, instead of going
// round for as long as the other process goes on.
TEST(FileLockRace, AWaitEndsAtItsBoundWhileTheLockFileKeepsGoing)
{
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path file = root / ".book.xlsx.lock";
    const fs::path spare = root / "spare";
    constexpr auto kWait = 300ms;
    constexpr auto kPause = 20ms;     // the pause between two tries
    constexpr auto kOtherGoesOn = 5s; // after that the other process stops
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "removed");
        const auto start = Clock::now();
        g_after_lock = [&] {
            if (Clock::now() - start > kOtherGoesOn)
                return;
            if (replace) {
                ::close(::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                std::rename(spare.c_str(), file.c_str());
            } else {
                ::unlink(file.c_str());
            }
        };
        ka_test_flock_calls = 0;
        ka_test_after_flock = run_after_lock;

        FileLock lock = FileLock::take(file, kWait);
        const auto took = Clock::now() - start;
        ka_test_after_flock = nullptr;
        g_after_lock = nullptr;

        EXPECT_EQ(lock.state(), FileLock::State::Busy) << lock.error();
        EXPECT_LT(took, kWait + 2s);
        EXPECT_LE(ka_test_flock_calls, kWait / kPause + 2);
        lock.release();
        fs::remove(file);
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

// Where the system offers no locks, the lock file itself is the lock: created exclusively, for
// everyone to take, naming its holder, it keeps every other taker out until it is released.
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
        EXPECT_EQ(st.st_mode & 0777, 0666u);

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
    const fs::path file = root / ".count.lock";
    const fs::path count = root / "count";
    write_file(count, "0");
    constexpr int kProcesses = 6;
    constexpr int kRounds = 12;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child != 0) {
            children.push_back(child);
            continue;
        }
        for (int r = 0; r < kRounds; ++r) {
            FileLock lock = FileLock::take(file, 20s);
            if (!lock.held())
                ::_exit(3);
            if (!enter(inside))
                ::_exit(4);
            int n = 0;
            std::ifstream(count) >> n;
            ::usleep(300);
            write_file(count, std::to_string(n + 1));
            ::unlink(inside.c_str());
            // Half of them end holding the lock, as a crash would: its file stays behind.
            if (r == kRounds - 1 && p % 2 == 0)
                ::raise(SIGKILL);
            lock.release();
        }
        ::_exit(0);
    }
    const std::vector<int> statuses = wait_for(children);

    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(statuses[p], p % 2 == 0 ? -SIGKILL : 0) << "process " << p;
    EXPECT_EQ(read_file(count), std::to_string(kProcesses * kRounds));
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
                FileLock lock = FileLock::take(file, 10s);
                if (!lock.held())
                    ::_exit(3);
                if (!enter(inside))
                    ::_exit(4);
                ::usleep(2000);
                ::unlink(inside.c_str());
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

// What a lock file names, judged where the system offers no locks: only a holder that provably
// ended on this host is taken over; any other is waited for, then named.
TEST(FileLockRace, WithoutSystemLocksOnlyAHolderThatProvablyEndedIsTakenOver)
{
    const LockModel no_locks("none");
    LockHolder me = LockHolder::self();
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
        std::chrono::seconds age;
        bool taken_over;
    };
    // Another start of this machine shows only where the machine has an id.
    const bool known_machine = !me.machine.empty();
    const std::string cut_short = me.text().substr(0, 40);
    const Case cases[] = {
        {"a process on another computer of the same name", with([](LockHolder& h) {
             h.machine = "another machine";
             h.boot = "another boot";
         }),
         0s, false},
        {"a process on a clone of this machine, of another name", with([](LockHolder& h) {
             h.host = "clone";
             h.boot = "another boot";
         }),
         0s, false},
        {"a process on a machine that names no boot", with([](LockHolder& h) { h.boot.clear(); }),
         0s, false},
        {"a process here that runs", me.text(), 0s, false},
        {"a process in another container here",
         with([](LockHolder& h) { h.pid_space = "pid:[1]"; }), 0s, false},
        {"a process here that ended", with([&](LockHolder& h) { h.pid = ended; }), 0s, true},
        {"a number now another process's", with([](LockHolder& h) { h.start = "1"; }), 0s, true},
        {"a process before this machine's start",
         with([](LockHolder& h) { h.boot = "an earlier boot"; }), 0s, known_machine},
        {"no one, in a file just made", "", 0s, false},
        {"no one, in a file left long ago", "", 60s, true},
        {"a name cut short, just now", cut_short, 0s, false},
        {"a name cut short long ago", cut_short, 60s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const fs::path file = temp_root(dir) / ".book.xlsx.lock";
        write_file(file, c.text);
        const auto changed = std::chrono::system_clock::now() - c.age;
        const timespec times[2] = {{std::chrono::system_clock::to_time_t(changed), 0},
                                   {std::chrono::system_clock::to_time_t(changed), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

        FileLock lock = FileLock::take(file, 100ms);

        if (c.taken_over) {
            ASSERT_TRUE(lock.held()) << lock.error();
            const auto named = LockHolder::parse(read_file(file));
            ASSERT_TRUE(named);
            EXPECT_EQ(named->pid, ::getpid());
            EXPECT_NE(named->token, me.token);
        } else {
            EXPECT_EQ(lock.state(), FileLock::State::Busy);
            EXPECT_EQ(read_file(file), c.text);
            const auto named = LockHolder::parse(c.text);
            EXPECT_EQ(lock.holder().has_value(), named.has_value());
            if (named && lock.holder()) {
                EXPECT_EQ(lock.holder()->description(), named->description());
            }
        }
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

} // namespace
} // namespace core
