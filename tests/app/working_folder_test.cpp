#include "app/working_folder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(WorkingFolderClaim, ASecondCopyOnTheSameFolderIsRefusedUntilTheFirstEnds)
{
    QTemporaryDir home;
    const fs::path folder = home.path().toStdString();
    std::optional<app::WorkingFolderClaim> first(folder);
    ASSERT_EQ(first->refusal(), std::nullopt);

    const app::WorkingFolderClaim second(folder);

    EXPECT_EQ(second.refusal(),
              "Korvani Agent est déjà ouvert sur ce dossier de travail : " + folder.string() +
                  "\nFermez l'autre fenêtre avant de relancer le programme.");
    // Another folder is another copy's business.
    QTemporaryDir other;
    EXPECT_EQ(app::WorkingFolderClaim(other.path().toStdString()).refusal(), std::nullopt);
    first.reset();
    EXPECT_FALSE(fs::exists(folder / app::kWorkingFolderLock));
    EXPECT_EQ(app::WorkingFolderClaim(folder).refusal(), std::nullopt);
}

TEST(WorkingFolderClaim, TheClaimOfAKilledCopyIsTakenOver)
{
    QTemporaryDir home;
    const fs::path folder = home.path().toStdString();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const app::WorkingFolderClaim claim(folder);
        const char held = claim.refusal() ? 'n' : 'y';
        (void)!::write(ready[1], &held, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');
    EXPECT_NE(app::WorkingFolderClaim(folder).refusal(), std::nullopt);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(fs::exists(folder / app::kWorkingFolderLock)); // left by the killed copy
    EXPECT_EQ(app::WorkingFolderClaim(folder).refusal(), std::nullopt);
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
                  "\nSon verrou .korvani-agent.lock ne peut pas être pris (Too many levels of "
                  "symbolic links) ; retirez ce qui se trouve à sa place avant de relancer le "
                  "programme.");
    EXPECT_TRUE(fs::is_symlink(folder / app::kWorkingFolderLock));
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

} // namespace
