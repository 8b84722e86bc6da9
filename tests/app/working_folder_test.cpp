#include "app/working_folder.h"

#include "core/lock_holder.h"
#include "support/files.h"
#include "support/lock_model.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using ka_test::LockModel;
using namespace std::chrono_literals;

TEST(WorkingFolderClaim, ASecondCopyOnTheSameFolderIsRefusedUntilTheFirstEnds)
{
    QTemporaryDir home;
    const fs::path folder = home.path().toStdString();
    std::optional<app::WorkingFolderClaim> first(folder);
    ASSERT_EQ(first->refusal(), std::nullopt);

    const app::WorkingFolderClaim second(folder);

    EXPECT_EQ(second.refusal(),
              "Korvani Agent est déjà ouvert sur ce dossier de travail : " + folder.string() +
                  "\nIl y est ouvert par " + core::LockHolder::self().description_fr() +
                  ".\nFermez l'autre fenêtre avant de relancer le programme.");
    // Another folder is another copy's business.
    QTemporaryDir other;
    EXPECT_EQ(app::WorkingFolderClaim(other.path().toStdString()).refusal(), std::nullopt);
    first.reset();
    EXPECT_FALSE(fs::exists(folder / app::kWorkingFolderLock));
    EXPECT_EQ(app::WorkingFolderClaim(folder).refusal(), std::nullopt);
}

// A second copy is kept out while the first runs, and the next start gets in once the first
// ended, however it ended: also where the file system offers no locks (the lock file itself is
// the claim then, and names the copy that holds it).
// A copy on another computer is named while it shows signs of life, and its claim is taken over
// once it stayed still for the bound, whatever its names: no one has to remove a file by hand.
TEST(WorkingFolderClaim, ACopyOnAnotherComputerIsNamedWhileItLivesAndTakenOverOnceStill)
{
    const ka_test::LockBound bound(400ms);
    QTemporaryDir home;
    const fs::path folder = home.path().toStdString();
    core::LockHolder elsewhere = core::LockHolder::self();
    elsewhere.host = "pc-b";
    elsewhere.machine = "another machine";
    elsewhere.boot = "another boot";
    elsewhere.token = "0000000000000000" + elsewhere.token.substr(16);
    const fs::path lock = folder / app::kWorkingFolderLock;
    const auto write_alive = [&](int count) {
        ka_test::write_file(lock, elsewhere.text() + "alive=" + std::to_string(count) + "\n");
        ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    };
    write_alive(0);
    {
        SCOPED_TRACE("alive");
        std::atomic<bool> done{false};
        std::thread signs([&] {
            for (int count = 1; !done; ++count) {
                std::this_thread::sleep_for(50ms);
                write_alive(count);
            }
        });
        const app::WorkingFolderClaim claim(folder);
        done = true;
        signs.join();
        EXPECT_EQ(claim.refusal(),
                  "Korvani Agent est déjà ouvert sur ce dossier de travail : " + folder.string() +
                      "\nIl y est ouvert par " + elsewhere.description_fr() +
                      ".\nFermez l'autre fenêtre avant de relancer le programme.");
    }
    {
        SCOPED_TRACE("still");
        const app::WorkingFolderClaim claim(folder);
        EXPECT_EQ(claim.refusal(), std::nullopt);
    }
}

TEST(WorkingFolderClaim, TheClaimOfAKilledCopyIsTakenOver)
{
    for (const char* locks : {"the system's", "none", "unsupported"}) {
        SCOPED_TRACE(locks);
        const LockModel model(locks);
        QTemporaryDir home;
        const fs::path folder = home.path().toStdString();
        const pid_t child = ka_test::start_holder([&](const auto& stay) {
            const app::WorkingFolderClaim claim(folder);
            stay(!claim.refusal());
        });
        ASSERT_GT(child, 0);
        const auto refusal = app::WorkingFolderClaim(folder).refusal();
        ASSERT_NE(refusal, std::nullopt);
        EXPECT_NE(refusal->find(app::kAlreadyRunning), std::string::npos) << *refusal;
        EXPECT_NE(refusal->find("processus " + std::to_string(child)), std::string::npos)
            << *refusal;

        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        ASSERT_TRUE(fs::exists(folder / app::kWorkingFolderLock)); // left by the killed copy
        EXPECT_EQ(app::WorkingFolderClaim(folder).refusal(), std::nullopt);
    }
}

// Another user's copy running on a shared working folder is reported as the folder being open,
// naming that user, whatever that user's mask: never as something in the way to remove.
TEST(WorkingFolderClaim, AnotherUsersRunningCopyIsReportedAsOpenOnIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a copy as a second user";
    QTemporaryDir home;
    const fs::path folder = home.path().toStdString();
    fs::permissions(folder, fs::perms::all);
    const app::WorkingFolderClaim mine = [&] {
        const ka_test::ScopedMask mask(077);
        return app::WorkingFolderClaim(folder);
    }();
    ASSERT_EQ(mine.refusal(), std::nullopt);

    const std::string expected = std::string(app::kAlreadyRunning) + folder.string() + "\n" +
                                 app::kOpenedBy + core::LockHolder::self().description_fr() +
                                 ".\n" + app::kCloseTheOtherCopy;
    const int status = ka_test::in_child_process(ka_test::kOtherUser, folder, true, [&] {
        return app::WorkingFolderClaim(folder).refusal() == expected;
    });
    if (status == ka_test::kCannotReach)
        GTEST_SKIP() << "another user cannot reach " << folder;
    EXPECT_EQ(status, 0);
}

// In a folder the user may write, anything at the claim's name that cannot serve as its lock (a
// folder, a FIFO, a socket) refuses the start, naming it and why: a second copy could not be
// kept out. Tried as a user who is not root.
TEST(WorkingFolderClaim, AnythingAtItsNameThatCannotServeAsItsLockRefusesTheStart)
{
    const std::optional<uid_t> user =
        ::geteuid() == 0 ? std::optional<uid_t>(ka_test::kOtherUser) : std::nullopt;
    const std::pair<const char*, std::function<int(const fs::path&)>> things[] = {
        {"a folder", [](const fs::path& at) { return ::mkdir(at.c_str(), 0755); }},
        {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0444); }},
        {"a socket", [](const fs::path& at) { return ka_test::make_socket_file(at) ? 0 : -1; }},
    };
    for (const auto& [what, make] : things) {
        SCOPED_TRACE(what);
        QTemporaryDir home;
        const fs::path folder = home.path().toStdString();
        fs::permissions(folder, fs::perms::all);
        const fs::path lock = folder / app::kWorkingFolderLock;
        ASSERT_EQ(make(lock), 0);
        const std::string expected = std::string(app::kCannotClaim) + folder.string() + "\n" +
                                     app::kTheLockFile + lock.string() + app::kCannotBeTaken +
                                     "not a regular file" + app::kRemoveIt;
        const int status = ka_test::in_child_process(user, folder, true, [&] {
            ::alarm(10); // a claim that waits on the FIFO ends here, failing the test
            return app::WorkingFolderClaim(folder).refusal() == expected;
        });
        if (status == ka_test::kCannotReach)
            GTEST_SKIP() << "another user cannot reach " << folder;
        EXPECT_EQ(status, 0);
    }
}

TEST(WorkingFolderClaim, AFolderWhereNoLockCanBeMadeIsNotRefused)
{
    QTemporaryDir home;
    EXPECT_EQ(app::WorkingFolderClaim(fs::path(home.path().toStdString()) / "missing").refusal(),
              std::nullopt);
}

// A folder this user may write whose claim cannot be made (here a link planted at the lock
// file's name) is refused: a second copy could not be kept out of it. The link stays.
TEST(WorkingFolderClaim, AWritableFolderWhoseLockCannotBeTakenIsRefused)
{
    QTemporaryDir home;
    const fs::path folder = home.path().toStdString();
    fs::create_symlink(folder / "elsewhere", folder / app::kWorkingFolderLock);

    const app::WorkingFolderClaim claim(folder);

    EXPECT_EQ(claim.refusal(),
              "Korvani Agent ne peut pas réserver ce dossier de travail : " + folder.string() +
                  "\nSon verrou " + (folder / app::kWorkingFolderLock).string() +
                  " ne peut pas être pris (Too many levels of symbolic links) ; retirez ce qui se "
                  "trouve à sa place avant de relancer le programme.");
    EXPECT_TRUE(fs::is_symlink(folder / app::kWorkingFolderLock));
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

} // namespace
