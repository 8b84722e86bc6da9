/*
 * Exercises the two commands that read a folder given by the user: searching for a file name below
 * it and listing its direct contents. Each test builds a small tree on disk and compares the whole
 * reply, so order, counts and line breaks are all fixed. The searches need no catalogue of files
 * or folders, only an Operations object, which the shared setup makes.
 */
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using operations_test::make_dir;
using operations_test::OperationsFixture;
using operations_test::write_file;

class FileSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fixture.tree().string();
        make_dir(fixture.tree());
        // `ops()` dereferences the object that `make()` creates, so this has to run before any
        // test body uses it.
        fixture.make();
    }
    OperationsFixture fixture;
    std::string root;
};

TEST_F(FileSearch, FindsEveryExactNameTopDown)
{
    write_file(fixture.tree() / "report.pdf", "x");
    write_file(fixture.tree() / "b" / "report.pdf", "x");
    write_file(fixture.tree() / "a" / "deep" / "report.pdf", "x");
    // Two decoys: a name that differs only in case, and below it a folder bearing the exact name.
    // Neither may appear among the three hits.
    write_file(fixture.tree() / "a" / "Report.PDF", "x");
    make_dir(fixture.tree() / "c" / "report.pdf");
    // The folder arrives in backticks with a trailing slash, the name in quotes with a line break,
    // and both must be cleaned before use. The order is top-down: the root's own file first, then
    // everything under `a`, however deep, then `b`.
    EXPECT_EQ(fixture.ops().search_file("`" + root + "/`", "\"report.pdf\"\n"),
              "I found 3 occurrences of 'report.pdf':\n"
              "1. " +
                  root +
                  "/report.pdf\n"
                  "2. " +
                  root +
                  "/a/deep/report.pdf\n"
                  "3. " +
                  root + "/b/report.pdf\n");
}

TEST_F(FileSearch, OneHitIsASuccessReplyAndCaseMatters)
{
    write_file(fixture.tree() / "x" / "report.pdf", "x");
    // A single hit switches from the numbered plain text to a success reply. It is returned
    // without the "1." prefix.
    EXPECT_EQ(fixture.ops().search_file(root, "report.pdf"),
              "SUCCESS[I found 'report.pdf'][at the following location:\n" + root +
                  "/x/report.pdf]");
    EXPECT_EQ(fixture.ops().search_file(root, "Report.pdf"),
              "ERROR[I didn't find 'Report.pdf' in the specified folder]");
}

TEST_F(FileSearch, MissingFolderOrTrailingBlank)
{
    // The trailing blank is kept as part of the path, so it names a different folder that does not
    // exist, and the reply shows it unchanged.
    EXPECT_EQ(fixture.ops().search_file(root + " ", "a"),
              "ERROR[The folder '" + root + " ' doesn't exist]");
    // A path that exists but is a regular file gets the same answer as a missing folder.
    write_file(fixture.tree() / "f.txt", "x");
    EXPECT_EQ(fixture.ops().list_files(root + "/f.txt"),
              "ERROR[The folder '" + root + "/f.txt' doesn't exist]");
}

TEST_F(FileSearch, ListsFoldersAndFilesInCodePointOrder)
{
    // Names sort by code point: "A" (U+0041), then "b" (U+0062), then "É" (U+00C9). Hidden files
    // are listed too, and "." sorts before the capitals.
    make_dir(fixture.tree() / "b");
    make_dir(fixture.tree() / "A");
    make_dir(fixture.tree() / "\u00C9t\u00E9");
    write_file(fixture.tree() / "z.txt", "x");
    write_file(fixture.tree() / "Y.txt", "x");
    write_file(fixture.tree() / ".hidden", "x");
    // The dangling link is neither a folder nor a file. It still counts in the total, so the
    // heading says 7 items while the sections hold 3 + 3.
    std::filesystem::create_symlink(fixture.tree() / "none", fixture.tree() / "broken");
    EXPECT_EQ(fixture.ops().list_files("\"" + root + "\""), "SUCCESS[Contents of " + root +
                                                                "][(7 items)\n]"
                                                                "\n\U0001F4C1 Folders (3):\n"
                                                                "  - A\n"
                                                                "  - b\n"
                                                                "  - \u00C9t\u00E9\n"
                                                                "\n\U0001F4C4 Files (3):\n"
                                                                "  - .hidden\n"
                                                                "  - Y.txt\n"
                                                                "  - z.txt\n");
}

TEST_F(FileSearch, FilesOnlyAndEmptyFolder)
{
    make_dir(fixture.tree() / "empty");
    // An existing folder with nothing in it is answered as an error, with a text distinct from the
    // missing-folder one.
    EXPECT_EQ(fixture.ops().list_files(root + "/empty"),
              "ERROR[The folder '" + root + "/empty' is empty]");
    write_file(fixture.tree() / "only" / "a.txt", "x");
    // With no subfolders, the folder section is left out entirely instead of being shown with a
    // zero count.
    EXPECT_EQ(fixture.ops().list_files(root + "/only"), "SUCCESS[Contents of " + root +
                                                            "/only][(1 items)\n]"
                                                            "\n\U0001F4C4 Files (1):\n  - a.txt\n");
}

} // namespace
