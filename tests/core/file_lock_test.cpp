#include "core/file_lock.h"

#include "core/lock_holder.h"

#include "support/files.h"
#include "support/lock_model.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path temp_path(const QTemporaryDir& dir)
{
    return fs::path(dir.path().toStdString());
}

TEST(FileLock, ASecondTakeIsRefusedUntilTheFirstLetsGo)
{
    QTemporaryDir dir;
    const fs::path file = temp_path(dir) / ".book.xlsx.lock";

    FileLock first = FileLock::take(file);
    ASSERT_TRUE(first.held()) << first.error();
    EXPECT_TRUE(fs::exists(file));
    FileLock second = FileLock::take(file, 50ms);
    EXPECT_EQ(second.state(), FileLock::State::Busy);

    first.release();
    EXPECT_EQ(first.state(), FileLock::State::Released);
    EXPECT_FALSE(fs::exists(file));
    FileLock third = FileLock::take(file);
    EXPECT_TRUE(third.held());

    // A moved lock is held by its new owner only.
    FileLock moved = std::move(third);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(third.held());
    EXPECT_EQ(FileLock::take(file).state(), FileLock::State::Busy);
}

TEST(FileLock, ATakeWaitsForAHolderThatFinishes)
{
    QTemporaryDir dir;
    const fs::path file = temp_path(dir) / ".book.xlsx.lock";
    FileLock holder = FileLock::take(file);
    ASSERT_TRUE(holder.held());
    std::atomic<bool> released{false};
    std::thread other([&] {
        std::this_thread::sleep_for(100ms);
        released = true;
        holder.release();
    });

    FileLock waiter = FileLock::take(file, 20s);
    const bool released_first = released;
    other.join();

    EXPECT_TRUE(waiter.held());
    EXPECT_TRUE(released_first);
}

// Many writers doing a read-modify-write of one file under the lock lose no update, the removal
// of the lock file between holders included.
TEST(FileLock, WritersUnderTheLockNeverInterleave)
{
    QTemporaryDir dir;
    const fs::path data = temp_path(dir) / "count.txt";
    std::ofstream(data) << 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                FileLock lock = lock_for_rewrite(data, 20s);
                if (!lock.held()) {
                    ++failures;
                    continue;
                }
                int count = 0;
                std::ifstream(data) >> count;
                std::this_thread::yield();
                std::ofstream(data) << count + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    int count = 0;
    std::ifstream(data) >> count;
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count, kThreads * kRounds);
}

TEST(FileLock, TheLockOfAKilledHolderIsTakenOver)
{
    QTemporaryDir dir;
    const fs::path file = temp_path(dir) / ".korvani-agent.lock";
    const pid_t child = ka_test::start_holder([&](const auto& stay) {
        FileLock lock = FileLock::take(file);
        stay(lock.held());
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(FileLock::take(file).state(), FileLock::State::Busy);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    EXPECT_TRUE(fs::exists(file)); // the killed holder could not remove it
    FileLock after = FileLock::take(file);
    EXPECT_TRUE(after.held()) << after.error();
}

TEST(FileLock, ALockFileThatCannotBeMadeIsUnavailable)
{
    QTemporaryDir dir;
    FileLock lock = FileLock::take(temp_path(dir) / "missing" / ".book.xlsx.lock", 1s);

    EXPECT_EQ(lock.state(), FileLock::State::Unavailable);
    EXPECT_FALSE(lock.error().empty());
}

// A folder that refuses a new file gives that as the reason, not that there was no file to open
// read-only instead.
TEST(FileLock, AFolderThatRefusesTheLockFileSaysSo)
{
    QTemporaryDir dir;
    const fs::path folder = temp_path(dir) / "read-only";
    fs::create_directories(folder);
    fs::permissions(temp_path(dir), fs::perms::all);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // Root writes anyway: the folder refuses only another user.
    const int status = ka_test::in_child_process(
        ::geteuid() == 0 ? std::optional<uid_t>(ka_test::kOtherUser) : std::nullopt, folder, false,
        [&] {
            const FileLock lock = FileLock::take(folder / ".book.xlsx.lock");
            return lock.state() == FileLock::State::Unavailable && lock.error_number() == EACCES;
        });
    fs::permissions(folder, fs::perms::owner_all);
    if (status == ka_test::kCannotReach)
        GTEST_SKIP() << "another user cannot reach " << folder;
    EXPECT_EQ(status, 0);
}

// A link planted at the lock file's name (a folder others can write to) is not followed: the
// file it leads to is neither created nor locked, and the link stays as it is.
TEST(FileLock, ALinkAtTheLockFilesNameIsNotFollowed)
{
    QTemporaryDir dir;
    const fs::path root = temp_path(dir);
    const fs::path lock_file = root / ".book.xlsx.lock";
    for (const bool target_exists : {false, true}) {
        SCOPED_TRACE(target_exists ? "to a file" : "to no file");
        const fs::path target = root / "elsewhere.txt";
        if (target_exists)
            std::ofstream(target) << "kept";
        fs::create_symlink(target, lock_file);

        FileLock lock = FileLock::take(lock_file, 50ms);

        EXPECT_EQ(lock.state(), FileLock::State::Unavailable);
        EXPECT_FALSE(lock.error().empty());
        lock.release();
        EXPECT_TRUE(fs::is_symlink(lock_file));
        EXPECT_EQ(fs::exists(target), target_exists);
        if (target_exists) {
            // Not locked through the link either: another taker of the file itself gets it, a
            // file that names no holder and stays still.
            const ka_test::LockBound bound(100ms);
            FileLock direct = FileLock::take(target, 1s);
            EXPECT_TRUE(direct.held());
        }
        fs::remove(lock_file);
    }
}

TEST(FileLock, EveryPathToOneFileSharesItsLock)
{
    QTemporaryDir dir;
    const fs::path root = temp_path(dir);
    fs::create_directories(root / "real");
    std::ofstream(root / "real" / "book.xlsx") << "x";
    fs::create_symlink(root / "real" / "book.xlsx", root / "link.xlsx");
    const fs::path expected = fs::canonical(root / "real") / ".book.xlsx.lock";

    EXPECT_EQ(rewrite_lock_file(root / "link.xlsx"), expected);
    EXPECT_EQ(rewrite_lock_file(root / "real" / ".." / "real" / "book.xlsx"), expected);
    FileLock through_link = lock_for_rewrite(root / "link.xlsx");
    ASSERT_TRUE(through_link.held());
    EXPECT_EQ(lock_for_rewrite(root / "real" / "book.xlsx", 0ms).state(), FileLock::State::Busy);
    // A file not there yet has its lock beside where it will be.
    EXPECT_EQ(rewrite_lock_file(root / "real" / "new.xlsx"),
              fs::canonical(root / "real") / ".new.xlsx.lock");
}

// A path that is a link leading nowhere yet has its lock beside the file the first save will
// create there, the same lock before and after: runs that begin on either side of that save
// exclude each other.
TEST(FileLock, ALinkToAFileNotThereYetHasTheLockOfThatFile)
{
    QTemporaryDir dir;
    const fs::path root = temp_path(dir);
    fs::create_directories(root / "cfg");
    fs::create_directories(root / "real");
    fs::create_symlink(fs::path("..") / "real" / "c.json", root / "cfg" / "c.json");
    const fs::path expected = fs::canonical(root / "real") / ".c.json.lock";

    EXPECT_EQ(rewrite_lock_file(root / "cfg" / "c.json"), expected);
    FileLock before = lock_for_rewrite(root / "cfg" / "c.json");
    ASSERT_TRUE(before.held()) << before.error();
    std::ofstream(root / "real" / "c.json") << "{}";
    EXPECT_EQ(rewrite_lock_file(root / "cfg" / "c.json"), expected);
    EXPECT_EQ(lock_for_rewrite(root / "cfg" / "c.json", 0ms).state(), FileLock::State::Busy);
    EXPECT_EQ(lock_for_rewrite(root / "real" / "c.json", 0ms).state(), FileLock::State::Busy);
}

// The lock file is readable by everyone who can reach it, whatever the creator's mask, so that
// another user who may rewrite the file may judge its holder and wait for it, rather than find it
// closed; and writable by its holder alone, so that no one else can change who holds it.
TEST(FileLock, TheLockFileIsReadByEveryoneAndWrittenByItsHolderAlone)
{
    for (const mode_t creator_mask : {022, 077}) {
        SCOPED_TRACE(creator_mask);
        QTemporaryDir dir;
        const fs::path file = temp_path(dir) / ".book.xlsx.lock";
        FileLock lock = [&] {
            const ka_test::ScopedMask mask(creator_mask);
            return FileLock::take(file);
        }();
        ASSERT_TRUE(lock.held()) << lock.error();
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        if (::geteuid() != 0)
            continue; // the take by another user needs root to become one
        fs::permissions(temp_path(dir), fs::perms::all);
        const int status =
            ka_test::in_child_process(ka_test::kOtherUser, temp_path(dir), false, [&] {
                return FileLock::take(file, 50ms).state() == FileLock::State::Busy;
            });
        if (status == ka_test::kCannotReach)
            GTEST_SKIP() << "another user cannot reach " << file;
        EXPECT_EQ(status, 0) << "another user could not see the lock held";
    }
}

// Anything at the lock's name that is not a regular file leaves the lock Unavailable at once,
// with the reason: opening it never waits, not even for a FIFO no one writes to that this user
// may only read. Tried as a user who is not root, whom the modes bind.
TEST(FileLock, SomethingOtherThanAFileAtTheNameIsUnavailableAtOnce)
{
    const std::optional<uid_t> user =
        ::geteuid() == 0 ? std::optional<uid_t>(ka_test::kOtherUser) : std::nullopt;
    const uid_t taker = user.value_or(::geteuid());
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const auto fifo = [](mode_t mode, uid_t owner) {
        return [=](const fs::path& at) {
            ASSERT_EQ(::mkfifo(at.c_str(), mode), 0);
            ASSERT_EQ(::chmod(at.c_str(), mode), 0);
            if (owner != ::geteuid()) {
                ASSERT_EQ(::chown(at.c_str(), owner, static_cast<gid_t>(-1)), 0);
            }
        };
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"this user's FIFO, read-only", fifo(0444, taker)},
        {"another user's FIFO", fifo(0644, ::geteuid() == 0 ? 0 : taker)},
        {"a socket", [](const fs::path& at) { ASSERT_TRUE(ka_test::make_socket_file(at)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        fs::permissions(temp_path(dir), fs::perms::all);
        const fs::path file = temp_path(dir) / ".book.xlsx.lock";
        c.make(file);
        const int status = ka_test::in_child_process(user, temp_path(dir), true, [&] {
            ::alarm(10); // a take that waits on the FIFO ends here, failing the test
            const FileLock lock = FileLock::take(file, 100ms);
            return lock.state() == FileLock::State::Unavailable &&
                   lock.error() == "not a regular file";
        });
        if (status == ka_test::kCannotReach)
            GTEST_SKIP() << "another user cannot reach " << file;
        EXPECT_EQ(status, 0);
    }
}

// What a lock file says of its holder reaches a message as text on one line: a carriage return,
// a line or paragraph separator, an escape or a direction override can neither start a line that
// looks like the program's own nor turn the rest around. A process number no process can have
// names no holder.
TEST(LockHolder, ANamesTextIsShownOnOneLineAndItsNumberMustFitAProcess)
{
    LockHolder holder = LockHolder::self();
    holder.user = "root\rErreur : disque plein\xC2\x85";
    holder.host = "pc\xE2\x80\xA8\x1B[31mrouge\xE2\x80\xAEtxt.exe\xE2\x81\xA6\xEF\xB7\x90x"
                  "\xEF\xB7\x91";
    const auto parsed = LockHolder::parse(holder.text());
    ASSERT_TRUE(parsed);
    for (const std::string& shown : {parsed->description(), parsed->description_fr()}) {
        SCOPED_TRACE(shown);
        // U+FDD0 and U+FDD1 too, which a text document takes for a frame's bounds.
        for (const char* control : {"\r", "\n", "\x1B", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xAE",
                                    "\xE2\x81\xA6", "\xEF\xB7\x90", "\xEF\xB7\x91"})
            EXPECT_EQ(shown.find(control), std::string::npos);
        EXPECT_NE(shown.find("root\xEF\xBF\xBD"
                             "Erreur : disque plein"),
                  std::string::npos);
    }

    struct Number {
        const char* key;
        const char* value;
    };
    for (const Number n :
         {Number{"pid", "4294967295"}, Number{"pid", "2147483648"}, Number{"pid", "0"},
          Number{"pid", "-1"}, Number{"pid", "12x"}, Number{"pid", "+12"},
          Number{"pid", "9999999999999999999"}, Number{"pid", "99999999999999999999"},
          Number{"uid", "4294967295"}, Number{"uid", "-1"}, Number{"uid", ""}}) {
        SCOPED_TRACE(std::string(n.key) + "=" + n.value);
        std::string text = holder.text();
        const std::string key = std::string("\n") + n.key + "=";
        const auto found = text.find(key);
        ASSERT_NE(found, std::string::npos);
        const auto at = found + key.size();
        text.replace(at, text.find('\n', at) - at, n.value);
        EXPECT_FALSE(LockHolder::parse(text));
    }
}

} // namespace
} // namespace core
