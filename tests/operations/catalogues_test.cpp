/*
 * Checks how JSON catalogues become the tables of folders, files and keywords. The tests write a
 * catalogue, let the fixture build the object under test and read the table through its accessor;
 * some then change the file and read again. Relative paths are resolved under the fixture's home
 * folder. The tables differ in when they read their file again: the file table does so while it is
 * empty, the client catalogue when reload_folder_keywords() is called.
 */
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using operations_test::OperationsFixture;
using operations_test::write_file;

TEST(BaseFolderTable, ResolvesRelativePathsUnderHomeWithoutPrefixes)
{
    OperationsFixture fixture;
    // In the raw string "\\" is a JSON escape for one backslash, so the table receives
    // Documents\Models and has to turn it into a path with slashes.
    write_file(fixture.json_dir() / "base_folders.json", R"([
      {"folder_name": " Mod\u00e8les ", "relative_path": "Documents\\Models"},
      {"folder_name": "abs", "relative_path": "/srv/x"},
      {"folder_name": "only folder_path", "folder_path": "/srv/y"},
      {"folder_name": "empty", "relative_path": ""},
      {"relative_path": "a/b"}
    ])");
    auto& ops = fixture.make();
    const std::string home = fixture.home().string();
    const auto& table = ops.SIMPLE_FOLDER_DATA();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].folder_path, home + "/Documents/Models");
    // Folder names keep their outer blanks, whereas the file table trims its names.
    EXPECT_EQ(table[0].folder_name, " Mod\u00e8les ");
    EXPECT_EQ(table[1].folder_path, "/srv/x");
    // This table does not use "folder_path", and an empty relative path gives an empty result, not
    // the home folder. Such entries still take their place in the table.
    EXPECT_EQ(table[2].folder_path, "");
    EXPECT_EQ(table[3].folder_path, "");
    EXPECT_EQ(table[4].folder_path, home + "/a/b");
    EXPECT_EQ(table[4].folder_name, "");
}

TEST(FileTable, ResolvesEachPathForm)
{
    OperationsFixture fixture;
    write_file(fixture.json_dir() / "base_files.json", R"([
      {"file_name": "  Budget  ", "relative_path": "documents\\Compta\\Budget.xlsx"},
      {"file_name": "notes", "relative_path": "DESKTOP/Notes.txt"},
      {"file_name": "bare", "relative_path": "documents"},
      {"file_name": "abs", "relative_path": "/srv/x.pdf"},
      {"file_name": "win", "relative_path": "C:/Data/x.pdf"},
      {"file_name": "fallback", "relative_path": "", "file_path": "f.txt"},
      {"file_name": "blanks", "relative_path": "   ", "file_path": "f.txt"},
      {"file_name": "none"}
    ])");
    auto& ops = fixture.make();
    const std::string home = fixture.home().string();
    const auto& files = ops.get_files_data();
    // A leading "documents" or "DESKTOP" is matched in any case and replaced by the real folder
    // name, but just when a separator follows; "documents" alone keeps its spelling. A drive
    // letter counts as absolute. An empty relative path falls back to "file_path", resolved under
    // home, while one made of blanks does not and ends up empty.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Budget", home + "/Documents/Compta/Budget.xlsx"},
        {"notes", home + "/Desktop/Notes.txt"},
        {"bare", home + "/documents"},
        {"abs", "/srv/x.pdf"},
        {"win", "C:/Data/x.pdf"},
        {"fallback", home + "/f.txt"},
        {"blanks", ""},
        {"none", ""},
    };
    ASSERT_EQ(files.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(files[i].file_name, expected[i].first) << i;
        EXPECT_EQ(files[i].file_path, expected[i].second) << i;
    }
}

TEST(FileTable, AnEmptyTableIsLookedForAgainAtEachUse)
{
    OperationsFixture fixture;
    write_file(fixture.json_dir() / "base_files.json", "[]");
    auto& ops = fixture.make();
    EXPECT_TRUE(ops.get_files_data().empty());

    write_file(fixture.json_dir() / "base_files.json",
               R"([{"file_name": "a", "file_path": "/a"}])");
    // The object is the same as before, so the new entry shows that the file was read again.
    ASSERT_EQ(ops.get_files_data().size(), 1u);

    // A table that loaded is kept for the run.
    write_file(fixture.json_dir() / "base_files.json", "[]");
    EXPECT_EQ(ops.get_files_data().size(), 1u);
}

TEST(ClientCatalogue, ReloadKeepsTheTablesWhenTheFileBreaks)
{
    OperationsFixture fixture;
    fixture.write_catalogue("folders.json", core::Json::parse(R"([
      {"folder_name": "Alpha", "folder_path": "/a"}
    ])"));
    auto& ops = fixture.make();
    // Keywords are stored in lower case: the folder "Alpha" is found as "alpha".
    ASSERT_TRUE(ops.KEYWORD_INDEX().contains("alpha"));

    write_file(fixture.json_dir() / "folders.json", "[");
    // The lone bracket is invalid JSON. The reload must fail before it touches the tables, so that
    // the old entries stay usable.
    EXPECT_ANY_THROW(ops.reload_folder_keywords());
    EXPECT_TRUE(ops.KEYWORD_INDEX().contains("alpha"));
    EXPECT_EQ(ops.FOLDER_DATA().size(), 1u);

    fixture.write_catalogue("folders.json", core::Json::parse(R"([
      {"folder_name": "Beta", "folder_path": "/b"}
    ])"));
    ops.reload_folder_keywords();
    // A successful reload replaces the old entries and does not add to them.
    EXPECT_FALSE(ops.KEYWORD_INDEX().contains("alpha"));
    EXPECT_TRUE(ops.KEYWORD_INDEX().contains("beta"));

    fixture.remove_catalogue("folders.json");
    // A missing file is not an error, unlike a broken one: the reload succeeds and leaves both
    // tables empty.
    ops.reload_folder_keywords();
    EXPECT_TRUE(ops.FOLDER_DATA().empty());
    EXPECT_TRUE(ops.KEYWORD_INDEX().empty());
}

} // namespace
