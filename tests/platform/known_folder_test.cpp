/*
 * Checks how LinuxPlatform resolves the user's folders from HOME and the user-dirs.dirs file under
 * XDG_CONFIG_HOME. SetUp points both variables into a fresh temporary folder, so the settings of
 * the account running the tests play no part. The settings file does not exist until a test writes
 * it, and that alone separates the configured case from the default one.
 */
#include "platform/linux_platform.h"

#include "platform_fixture.h"

namespace {

using platform::KnownFolder;

class KnownFolders : public platform_test::TempDirTest {
protected:
    void SetUp() override
    {
        // Must come first: it creates dir_, from which the paths below are built.
        TempDirTest::SetUp();
        set_env("HOME", dir_.string());
        set_env("XDG_CONFIG_HOME", (dir_ / "config").string());
        // Unset so that values inherited from the session cannot be mistaken for what the file or
        // the defaults give.
        for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "XDG_DOWNLOAD_DIR"}) {
            set_env(name, std::nullopt);
        }
        std::filesystem::create_directories(dir_ / "config");
    }
    platform::LinuxPlatform platform_;
};

TEST_F(KnownFolders, FollowTheUsersFolderSettings)
{
    // What a French desktop writes at the first log-in.
    std::ofstream(dir_ / "config" / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Documents partagés\"\n"
           "XDG_DOWNLOAD_DIR=\"/srv/téléchargements\"\n";
    EXPECT_EQ(platform_.known_folder(KnownFolder::Home), dir_);
    EXPECT_EQ(platform_.known_folder(KnownFolder::Documents), dir_ / "Documents partagés");
    EXPECT_EQ(platform_.known_folder(KnownFolder::Desktop), dir_ / "Bureau");
    EXPECT_EQ(platform_.known_folder(KnownFolder::Downloads), "/srv/téléchargements");
}

TEST_F(KnownFolders, DefaultToTheUsualNamesUnderHome)
{
    EXPECT_EQ(platform_.known_folder(KnownFolder::Home), dir_);
    EXPECT_EQ(platform_.known_folder(KnownFolder::Documents), dir_ / "Documents");
    EXPECT_EQ(platform_.known_folder(KnownFolder::Desktop), dir_ / "Desktop");
    EXPECT_EQ(platform_.known_folder(KnownFolder::Downloads), dir_ / "Downloads");
}

TEST_F(KnownFolders, AreLookedUpAgainAtEveryCall)
{
    EXPECT_EQ(platform_.known_folder(KnownFolder::Documents), dir_ / "Documents");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next lookup.
    std::ofstream(dir_ / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    EXPECT_EQ(platform_.known_folder(KnownFolder::Documents), dir_ / "Docs");
}

} // namespace
