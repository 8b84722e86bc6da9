/*
 * Checks how stored paths, written in Windows or POSIX style, turn into paths on this machine, and
 * where JSON resources are read from. The fixture registers user folders under a temporary
 * directory in a RecordingPlatform, and expand() resolves stored text against them. Separate tests
 * cover paths that only Windows can resolve, folders looked up from a base, and the precedence of
 * the program folder over the working folder.
 */
#include "fixture.h"
#include "operations/paths.h"
#include "support/table.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using operations::_expand_special_rel;
using operations_test::make_dir;
using operations_test::TempDir;
using operations_test::write_file;

class ExpandSpecialRel : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = temp.path() / "home";
        docs = temp.path() / "docs";
        // Only the home folder is created: the registered folders need not exist for a prefix to
        // expand into them, unlike Dropbox, which counts only when it is on disk.
        make_dir(home);
        platform.set_known_folder(platform::KnownFolder::Home, home);
        platform.set_known_folder(platform::KnownFolder::Documents, docs);
        platform.set_known_folder(platform::KnownFolder::Desktop, home / "Bureau");
        platform.set_known_folder(platform::KnownFolder::Downloads,
                                  home / "T\u00E9l\u00E9chargements");
    }
    std::string expand(const std::string& stored) { return _expand_special_rel(stored, platform); }

    TempDir temp;
    fs::path home;
    fs::path docs;
    platform::RecordingPlatform platform;
};

TEST_F(ExpandSpecialRel, PrefixesLeadIntoTheUserFolders)
{
    const std::string h = home.string();
    // Bare "downloads" and "dropbox" expand and end with a slash, while bare "documents" stays a
    // name under home. Prefixes match whatever their case, and outer blanks are trimmed first, so
    // "  Documents/Modèles  " still leads into docs.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Documents\\Clients\\Abc", docs.string() + "/Clients/Abc"},
        {"mes documents/Compta", docs.string() + "/Compta"},
        {"BUREAU\\Notes", h + "/Bureau/Notes"},
        {"desktop/Notes", h + "/Bureau/Notes"},
        {"downloads", h + "/T\u00E9l\u00E9chargements/"},
        {"Downloads\\Factures", h + "/T\u00E9l\u00E9chargements/Factures"},
        // No ~/Dropbox: the home folder stands in for it.
        {"Dropbox\\Equipe", h + "/Equipe"},
        {"dropbox", h + "/"},
        // Without a separator after it, a folder name is no prefix.
        {"documents", h + "/documents"},
        {"Projets\\2025", h + "/Projets/2025"},
        {"", h + "/"},
        {"  Documents/Mod\u00E8les  ", docs.string() + "/Mod\u00E8les"},
        // Absolute paths stay as written, "\" read as "/".
        {"/srv/outils", "/srv/outils"},
        {"\\outils", "/outils"},
        {"C:/Temp/Export", "C:/Temp/Export"},
        {"C:\\Temp\\Export", "C:/Temp/Export"},
        {"\\\\srv\\partage\\x", "//srv/partage/x"},
    };
    ka_test::expect_each(cases, [this](const std::string& stored) { return expand(stored); });
}

TEST_F(ExpandSpecialRel, DropboxFolderIsUsedWhenItExists)
{
    make_dir(home / "Dropbox");
    EXPECT_EQ(expand("Dropbox\\Equipe"), (home / "Dropbox").string() + "/Equipe");
    EXPECT_EQ(expand("DROPBOX"), (home / "Dropbox").string() + "/");
}

TEST_F(ExpandSpecialRel, UnknownKnownFolderFallsBackUnderHome)
{
    // An empty path means the platform does not know the folder. Downloads then falls back to the
    // English name, not to the Téléchargements registered in SetUp.
    platform.set_known_folder(platform::KnownFolder::Documents, "");
    platform.set_known_folder(platform::KnownFolder::Downloads, "");
    EXPECT_EQ(expand("documents/x"), (home / "Documents").string() + "/x");
    EXPECT_EQ(expand("downloads/x"), (home / "Downloads").string() + "/x");
}

TEST(StoredPaths, WindowsOnlyPathsNameNothingHere)
{
    TempDir temp;
    // A drive letter counts only with a separator after it, so "C:" and "C:rel" below do not
    // qualify. Two leading separators of either kind name a network share.
    for (const char* stored : {"C:\\Clients", "c:/Clients", "\\\\srv\\x", "//srv/x"}) {
        EXPECT_TRUE(operations::is_windows_only_path(stored)) << stored;
        EXPECT_FALSE(operations::local_path(stored, temp.path())) << stored;
    }
    for (const char* stored : {"C:", "C:rel", "/srv/x", "rel\\x", ""}) {
        EXPECT_FALSE(operations::is_windows_only_path(stored)) << stored;
    }
    make_dir(temp.path() / "a" / "b");
    EXPECT_TRUE(operations::is_existing_folder("a\\b", temp.path()));
    // An absolute path ignores the base folder, so /nowhere does not matter.
    EXPECT_TRUE(operations::is_existing_folder((temp.path() / "a/b").string(), "/nowhere"));
    EXPECT_FALSE(operations::is_existing_file("a\\b", temp.path()));
}

TEST(LoadJsonResource, FallsBackToTheWorkingFolderOnlyWhenTheFileIsMissing)
{
    TempDir temp;
    const fs::path program = temp.path() / "program";
    const fs::path work = temp.path() / "work";
    write_file(work / "json/base_folders.json", R"(["work"])");
    EXPECT_EQ(operations::load_json_resource(program, work, "json/base_folders.json"),
              core::Json::parse(R"(["work"])"));

    write_file(program / "json/base_folders.json", R"(["program"])");
    EXPECT_EQ(operations::load_json_resource(program, work, "json/base_folders.json"),
              core::Json::parse(R"(["program"])"));

    // A valid copy still lies in the work folder, yet the broken program file must throw: falling
    // back would hide the damage behind other data.
    write_file(program / "json/base_folders.json", "[");
    EXPECT_THROW(operations::load_json_resource(program, work, "json/base_folders.json"),
                 core::JsonFileError);

    EXPECT_THROW(operations::load_json_resource(program, work, "json/none.json"),
                 core::JsonFileError);
}

} // namespace
