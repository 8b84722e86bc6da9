/*
 * Covers opening a file by its catalogue name, including the guess made for to-do requests. Each
 * test writes `base_files.json`, creates the real files it needs, then compares the reply and the
 * paths handed to the recording platform. A usable record leads straight to its file. A request
 * that mentions a to-do list can instead fall back to searching the folders for a workbook, and
 * only when that finds nothing do the usual error replies appear.
 */
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using operations_test::make_dir;
using operations_test::OperationsFixture;
using operations_test::write_file;
using platform::CallKind;

class FileOpener : public ::testing::Test {
protected:
    // The catalogue is written before `make()`, so the new object starts with these records. The
    // reference stays valid until the next `make()`.
    operations::Operations& start(const core::Json& records)
    {
        fixture.write_catalogue("base_files.json", records);
        return fixture.make();
    }
    // Creates the file as well as naming it, because the opener refuses a path that is not a
    // regular file.
    std::string file(const std::filesystem::path& path)
    {
        write_file(path, "x");
        return path.string();
    }

    OperationsFixture fixture;
};

TEST_F(FileOpener, OpensTheCatalogueFileByItsWholeName)
{
    const std::string crypto = file(fixture.home() / "Crypto.xlsx");
    // The relative path is resolved against the home folder, where the file was just created.
    auto& ops =
        start(core::Json::parse(R"([{"file_name": "CRYPTO", "relative_path": "Crypto.xlsx"}])"));
    // The typed name is trimmed and compared without regard to case, and the reply shows it in
    // lower case, whatever spelling the record or the user chose.
    EXPECT_EQ(ops.open_file("  Crypto "), "SUCCESS[opened the file 'crypto'][(" + crypto + ")]");
    EXPECT_EQ(fixture.opened_paths(), std::vector<std::string>{crypto});
    // Names must match in full here: "cryp" is a prefix of "crypto" and is still refused, unlike
    // client folders, where a part is enough.
    EXPECT_EQ(ops.open_file("cryp"), "ERROR[I can't find any file that matches 'cryp']");

    fixture.platform.set_result(CallKind::OpenPath, platform::ActionResult::failure("boom"));
    EXPECT_EQ(ops.open_file("crypto"), "ERROR[Error while opening 'crypto': boom]");
}

// A record the catalogue does name, but that cannot be used, is answered
// with what is wrong with it, not as a file that does not exist.
TEST_F(FileOpener, AMalformedRecordIsNamedWithItsFault)
{
    const std::string crypto = file(fixture.home() / "Crypto.xlsx");
    // The record numbers in the replies count from 1 and follow the array as written, unusable
    // entries included. "blancs" shows that a blank `relative_path` does not let the usable
    // `file_path` beside it take over.
    auto& ops = start(core::Json::parse(R"([
      {"file_name": "crypto", "relative_path": ["Crypto.xlsx"]},
      {"file_name": "codes", "file_path": 42},
      {"file_name": "notes"},
      {"file_name": "blancs", "relative_path": "   ", "file_path": "Crypto.xlsx"},
      7,
      {"file_name": 3, "file_path": "Crypto.xlsx"},
      {"file_name": "Bilan", "relative_path": "Crypto.xlsx"},
      {"file_name": "bilan", "relative_path": 1}
    ])"));
    struct Case {
        std::string typed;
        std::string reply;
    } cases[] = {
        {" Crypto ", "ERROR[The catalogue entry for 'crypto' (base_files.json, record 1) is "
                     "malformed: 'relative_path' is not a text.]"},
        {"codes", "ERROR[The catalogue entry for 'codes' (base_files.json, record 2) is "
                  "malformed: 'file_path' is not a text.]"},
        {"notes", "ERROR[The catalogue entry for 'notes' (base_files.json, record 3) is "
                  "malformed: it has no path ('relative_path' or 'file_path').]"},
        {"blancs", "ERROR[The catalogue entry for 'blancs' (base_files.json, record 4) is "
                   "malformed: it has no path ('relative_path' or 'file_path').]"},
        // A record whose name cannot be read names nothing.
        {"3", "ERROR[I can't find any file that matches '3']"},
        // The records that can be used still open, a later broken twin aside.
        {"bilan", "SUCCESS[opened the file 'bilan'][(" + crypto + ")]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ops.open_file(c.typed), c.reply);
    }
    // Of all the requests above, only "bilan" reached the platform, so no malformed record was
    // opened by accident.
    EXPECT_EQ(fixture.opened_paths(), std::vector<std::string>{crypto});
}

TEST_F(FileOpener, ACatalogueOfBrokenRecordsOnlyNamesTheirFaults)
{
    // When no record is usable, a name that can still be read gets its own fault. Any other
    // request hears that the mapping is missing, not that its name was not found.
    auto& ops = start(core::Json::parse(R"([{"file_name": "crypto", "file_path": false}, 7])"));
    EXPECT_EQ(ops.open_file("crypto"),
              "ERROR[The catalogue entry for 'crypto' (base_files.json, record 1) is malformed: "
              "'file_path' is not a text.]");
    EXPECT_EQ(ops.open_file("autre"), "ERROR[The files mapping file was not found.]");
}

TEST_F(FileOpener, EmptyCatalogueSearchesNothing)
{
    // This workbook would satisfy a to-do search, so the test shows that an empty catalogue ends
    // the request before any search starts.
    write_file(fixture.program_dir() / "to-do-list.xlsx", "x");
    auto& ops = start(core::Json::array());
    EXPECT_EQ(ops.open_file("to do"), "ERROR[The files mapping file was not found.]");
    EXPECT_TRUE(fixture.opened_paths().empty());
}

TEST_F(FileOpener, MappedFileThatIsGoneNamesTheRequestInCapitals)
{
    // The capitals are applied to the text as typed, blanks included, so "  crypto " becomes "
    // CRYPTO ". The second record needs full Unicode rules, where "ß" grows into "SS".
    auto& ops = start(core::Json::parse(R"([
      {"file_name": "crypto", "file_path": "/nowhere/Crypto.xlsx"},
      {"file_name": "stra\u00dfe", "file_path": "/nowhere/s.txt"}
    ])"));
    EXPECT_EQ(ops.open_file("  crypto "),
              "ERROR[The path associated with '  CRYPTO ' is not a valid file.]");
    EXPECT_EQ(ops.open_file("Stra\u00DFe"),
              "ERROR[The path associated with 'STRASSE' is not a valid file.]");
    // The path is checked before the platform is asked, so no call at all is recorded.
    EXPECT_TRUE(fixture.platform.calls().empty());
}

TEST_F(FileOpener, ToDoSearchSkipsLockFilesAndFolders)
{
    // Two entries that must be passed over: a lock file, recognised by its "~$" prefix, and a
    // folder whose name looks like a workbook. The real file lies one level down and has capitals
    // in both name and extension, so matching ignores case.
    write_file(fixture.program_dir() / "~$to-do-list.xlsx", "lock");
    make_dir(fixture.program_dir() / "todo.xlsx");
    const std::string workbook = file(fixture.program_dir() / "todofiles" / "To-Do-List.XLSX");
    auto& ops = start(core::Json::parse(R"([{"file_name": "crypto", "file_path": "/c.xlsx"}])"));
    // The blank before the bracket belongs to the reply: a note about an invalid mapped path would
    // follow it, and here there is none.
    EXPECT_EQ(ops.open_file("to do"),
              "SUCCESS[opened the file guessed for 'to do'][(" + workbook + ") ]");
    EXPECT_EQ(fixture.opened_paths(), std::vector<std::string>{workbook});
}

TEST_F(FileOpener, ToDoSearchLooksInTheWorkingFoldersTodofilesFirst)
{
    file(fixture.program_dir() / "old-todo.xlsx");
    const std::string workbook = file(fixture.working_dir() / "todofiles" / "to-do-list.xlsx");
    file(fixture.working_dir() / "elsewhere" / "todo.xlsx");
    auto& ops = start(core::Json::parse(R"([{"file_name": "crypto", "file_path": "/c.xlsx"}])"));
    EXPECT_EQ(ops.open_file("to do"),
              "SUCCESS[opened the file guessed for 'to do'][(" + workbook + ") ]");
}

TEST_F(FileOpener, ToDoSearchNotesTheInvalidMappedPath)
{
    // Placed two folders deep and named "mytodo", so the search must descend and must accept the
    // word inside a longer name.
    const std::string workbook = file(fixture.program_dir() / "a" / "b" / "mytodo.xlsx");
    auto& ops = start(
        core::Json::parse(R"([{"file_name": "To Do", "file_path": "/gone/to-do-list.xlsx"}])"));
    // The mapped path was tried first and is quoted in the reply, so the user learns that the
    // catalogue entry is stale. The request keeps its typed capitals here.
    EXPECT_EQ(ops.open_file("TO DO"), "SUCCESS[opened the file guessed for 'TO DO'][(" + workbook +
                                          ") (mapped invalid: /gone/to-do-list.xlsx)]");
}

TEST_F(FileOpener, AnyKeyHoldingATodoWordSearches)
{
    const std::string workbook = file(fixture.program_dir() / "todo.xlsx");
    auto& ops = start(core::Json::parse(R"([{"file_name": "crypto", "file_path": "/c.xlsx"}])"));
    EXPECT_EQ(ops.open_file("photodocs"),
              "SUCCESS[opened the file guessed for 'photodocs'][(" + workbook + ") ]");

    fixture.platform.set_result(CallKind::OpenPath, platform::ActionResult::failure("boom"));
    // On failure the reply names the workbook that was found, not the "tdl" that was typed.
    EXPECT_EQ(ops.open_file("tdl"), "ERROR[Error while opening 'todo.xlsx': boom]");
}

TEST_F(FileOpener, NoWorkbookFallsBackToTheUsualReplies)
{
    // An existing workbook whose name has no to-do word must not be picked.
    write_file(fixture.program_dir() / "notes.xlsx", "x");
    auto& ops = start(
        core::Json::parse(R"([{"file_name": "to do", "file_path": "/gone/to-do-list.xlsx"}])"));
    EXPECT_EQ(ops.open_file("to do"),
              "ERROR[The path associated with 'TO DO' is not a valid file.]");
    // The first request had a record with a dead path and is told so. This one has no record, so
    // it gets the plain "no match" answer.
    EXPECT_EQ(ops.open_file("todo list"), "ERROR[I can't find any file that matches 'todo list']");
}

} // namespace
