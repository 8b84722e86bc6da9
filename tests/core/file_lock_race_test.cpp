// The lock where the system's flock() is made to behave as no test could make a real system
// behave on cue: another process removing or replacing the lock file between our lock and our
// look at its name, and a file system that offers no locks. This program's flock() is the
// system's, followed by that move or replaced by that refusal, for as long as a test asks.
#include "core/file_lock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::function<void()> g_after_lock; // the other process's move, when a test sets one
std::atomic<int> g_locks_tried{0};
int g_no_locks_error = 0; // when set, the file system offers no locks and says so

} // namespace

// The system's own declaration names a structure the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const auto system_flock = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    ++g_locks_tried;
    if (g_no_locks_error != 0) {
        errno = g_no_locks_error;
        return -1;
    }
    const int result = system_flock(fd, operation);
    if (result == 0 && (operation & LOCK_EX) != 0 && g_after_lock)
        g_after_lock();
    return result;
}
#pragma GCC diagnostic pop

namespace core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
        g_locks_tried = 0;

        FileLock lock = FileLock::take(file, kWait);
        const auto took = Clock::now() - start;
        g_after_lock = nullptr;

        EXPECT_EQ(lock.state(), FileLock::State::Busy) << lock.error();
        EXPECT_LT(took, kWait + 2s);
        EXPECT_LE(g_locks_tried, kWait / kPause + 2);
        lock.release();
        fs::remove(file);
    }
}

// A file system that offers no locks: the lock is Unavailable at once, with the system's reason,
// so that no writer takes it for held.
TEST(FileLockRace, AFileSystemWithoutLocksLeavesTheLockUnavailable)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / ".book.xlsx.lock";
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        g_no_locks_error = error;
        g_locks_tried = 0;
        FileLock lock = FileLock::take(file, 2s);
        g_no_locks_error = 0;

        EXPECT_EQ(lock.state(), FileLock::State::Unavailable);
        EXPECT_EQ(lock.error_number(), error);
        EXPECT_EQ(g_locks_tried, 1) << "no waiting for what waiting cannot change";
    }
}

} // namespace
} // namespace core
