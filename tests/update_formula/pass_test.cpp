// The processing pass on files: loading, the last-row search, the guard against merged ranges,
// the sort's configuration faults and saving.
#include "support/fake_clock.h"
#include "support/other_user.h"
#include "support/thrown.h"
#include "test_support.h"

#include "../xlsx/test_support.h"

#include <gtest/gtest.h>

#include <zip.h>

#include "core/file_lock.h"
#include "core/json_file.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace update_formula {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::date;
using test::LogCapture;
using test::Row;
using xlsx::CellValue;

// Puts new content into one part of a package.
void replace_part(const fs::path& package, const char* name, const std::string& content)
{
    int err = 0;
    zip_t* z = zip_open(package.c_str(), 0, &err);
    // An ASSERT here returns from this helper alone; the calling test records the failure but
    // carries on.
    ASSERT_NE(z, nullptr);
    // The final 0 leaves the buffer with the caller, and libzip reads it only at the close, so
    // content must live until zip_close returns.
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    // ZIP_FL_OVERWRITE replaces an entry of the same name; without it, adding a name that is
    // already in the package fails.
    ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
    // libzip puts changes off until the close, so this call rewrites the package and is where a
    // write error would show.
    ASSERT_EQ(zip_close(z), 0);
}

// Gives each test its own temporary folder, a workbook path inside it and a clock set to 16
// December 2026, 10:12:40, so that results do not hang on the day of the run. Nothing exists at
// the path until a test saves there.
class PassTest : public ::testing::Test {
protected:
    // A to-do workbook on disk holding rows from row 6.
    fs::path write_book(const std::vector<Row>& rows)
    {
        auto book = test::new_todo_book();
        test::put_rows(test::todo_sheet(*book), 6, rows);
        book->save(path);
        return path;
    }

    // Must stay above path, whose initialiser uses it: members are initialised in the order they
    // are declared.
    xlsx::test::TempDir dir;
    fs::path path = dir / "to-do-list.xlsx";
    core::FakeClock clock{at(2026, 12, 16, 10, 12, 40)};
};

TEST_F(PassTest, NeedsAPathOrAWorkbook)
{
    // With neither a path nor a workbook the constructor itself throws. An empty path string,
    // tried next, gets past the constructor and is refused only when the workbook is to be loaded.
    EXPECT_THROW(ExcelProcessor(CONFIG, std::nullopt, nullptr, clock), std::invalid_argument);
    LogCapture log;
    ExcelProcessor processor(CONFIG, std::string(), nullptr, clock);
    EXPECT_FALSE(processor._load_or_set_workbook());
    EXPECT_TRUE(log.has("ERROR",
                        "Cannot load or set workbook: No file_path or workbook object available."));
    // A lower-case letter is accepted here, and no workbook is needed, since the answer comes from
    // the configuration. "M" is one past the last configured column, L.
    EXPECT_EQ(processor._get_col_index("l"), 12);
    EXPECT_EQ(ka_test::thrown<std::invalid_argument>([&] { processor._get_col_index("M"); }),
              "Column letter 'M' not found in configuration.");
}

TEST_F(PassTest, MissingFileOrSheetStopsQuietly)
{
    {
        LogCapture log;
        EXPECT_FALSE(ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file());
        EXPECT_TRUE(log.has("ERROR", "File not found: " + path.string()));
        // A failed load must not leave a new, empty workbook behind at the path.
        EXPECT_FALSE(fs::exists(path));
    }
    {
        // The only sheet is "Feuil1", so the file loads well but the configured sheet "daily-bot"
        // is not in it.
        auto other = std::make_shared<xlsx::Workbook>(xlsx::Workbook::create("Feuil1"));
        other->save(path);
        const std::string before = ka_test::read_file(path);
        LogCapture log;
        EXPECT_FALSE(ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file());
        EXPECT_TRUE(log.has("ERROR", "Sheet 'daily-bot' not found in the workbook file."));
        EXPECT_EQ(ka_test::read_file(path), before);

        // The same workbook is now handed over as an object with no path, which gives the other
        // wording of the missing-sheet message.
        ExcelProcessor given(CONFIG, std::nullopt, other, clock);
        EXPECT_FALSE(given._load_or_set_workbook());
        EXPECT_TRUE(
            log.has("ERROR", "Sheet 'daily-bot' not found in the provided workbook object."));
        // A workbook without the sheet is dropped by the processor. The second attempt below
        // therefore has neither object nor path, and reports that instead of the missing sheet.
        EXPECT_EQ(given.wb(), nullptr);
        EXPECT_FALSE(given._load_or_set_workbook());
        EXPECT_TRUE(log.has(
            "ERROR", "Cannot load or set workbook: No file_path or workbook object available."));
    }
    {
        std::ofstream(path, std::ios::binary) << "not a workbook";
        LogCapture log;
        ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file();
        // Exactly one line is expected, so a failed load must not set off further errors from
        // later steps. Only the start of the message is compared, as the rest depends on the
        // reader's own reason.
        ASSERT_EQ(log.lines().size(), 1u) << log.all();
        EXPECT_NE(log.lines()[0].find("ERROR - Failed to load workbook from file: "),
                  std::string::npos);
    }
}

// Another writer (the time log) holds the workbook's lock while it appends a row: the pass waits
// for it, then loads the workbook with that row, so neither save loses the other's work.
TEST_F(PassTest, WaitsForAnotherWriterOfTheWorkbook)
{
    write_book({Row{.F = std::string("Saisie"), .L = std::string("DONE")}});
    // Taken before the thread starts and before the pass begins, so the pass cannot get to the
    // workbook first.
    core::FileLock holder = core::lock_for_rewrite(path);
    ASSERT_TRUE(holder.held());
    // The thread uses path and holder by reference; both outlive it because it is joined before
    // the test ends.
    std::thread other([&] {
        auto book = xlsx::Workbook::load(path);
        test::todo_sheet(book).set_value(7, 6, std::string("Revue"));
        test::todo_sheet(book).set_value(7, 12, std::string("DONE"));
        // Keeps the lock held for 100 ms after the book was loaded, to give the pass time to reach
        // the lock while the new row is not yet on disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        book.save(path);
        // Released only after the save. The other way round, the pass could load the file without
        // "Revue" and then save over it.
        holder.release();
    });

    // Keeps the pass's success message out of the test output; the captured text is dropped.
    testing::internal::CaptureStdout();
    const bool saved = ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file();
    testing::internal::GetCapturedStdout();
    other.join();

    EXPECT_TRUE(saved);
    auto reread = xlsx::Workbook::load(path);
    const xlsx::Worksheet& ws = test::todo_sheet(reread);
    std::vector<std::string> names;
    for (std::uint32_t r : {6u, 7u})
        names.push_back(xlsx::to_text(ws.value(r, 6)));
    // Sorted because the pass may reorder the rows; what matters is that both names survived, not
    // which row holds them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Revue", "Saisie"}));
    // The pass ran after the other save: it formatted both rows.
    EXPECT_EQ(ws.value(7, 7), CellValue{15.0});
    // The lock file must be gone once both writers have finished.
    EXPECT_FALSE(fs::exists(core::rewrite_lock_file(path)));
}

// A lock that cannot be taken (a link planted at its name) is no reason to rewrite the workbook
// without it: the pass refuses, says which lock and why, and leaves the file byte for byte.
TEST_F(PassTest, AWorkbookWhoseLockCannotBeTakenIsLeftAsItIs)
{
    write_book({Row{.F = std::string("Saisie"), .L = std::string("DONE")}});
    const std::string before = core::read_file_bytes(path);
    const fs::path lock = core::rewrite_lock_file(path);
    // The link's target does not matter: the lock has to be refused because its name is a link.
    // The message expected below carries the system's text for ELOOP.
    fs::create_symlink("elsewhere", lock);
    LogCapture log;

    testing::internal::CaptureStdout();
    const bool saved = ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file();
    testing::internal::GetCapturedStdout();

    EXPECT_FALSE(saved);
    EXPECT_NE(log.all().find("Cannot take the lock " + lock.string() + " of the workbook " +
                             path.string() + " (Too many levels of symbolic links)"),
              std::string::npos)
        << log.all();
    EXPECT_EQ(core::read_file_bytes(path), before);
    // The planted link is left in place too; the pass may not clear away a lock it did not take.
    EXPECT_TRUE(fs::is_symlink(lock));
}

TEST_F(PassTest, LastRowCountsZeroButNotBlanks)
{
    auto book = test::new_todo_book();
    xlsx::Worksheet& ws = test::todo_sheet(*book);
    ExcelProcessor processor(CONFIG, path.string(), book, clock);
    ASSERT_TRUE(processor._load_or_set_workbook());
    // With no data the answer is the row before the first data row, 6 - 1 = 5, and reading up to
    // row 5 gives an empty block.
    EXPECT_EQ(processor._find_last_row(), 5);
    EXPECT_TRUE(processor._read_data_and_styles(5).empty());

    ws.set_value(6, 6, std::string("task"));
    ws.set_value(8, 5, std::int64_t{0}); // E: a code of 0 counts
    ws.set_value(9, 1, std::string("   "));
    ws.set_value(10, 7, 30.0); // G is not a key column
    // Row 8 wins through the numeric 0 in E. Row 9 holds only spaces and row 10 only a duration in
    // G, so neither moves the end of the block.
    EXPECT_EQ(processor._find_last_row(), 8);
    // The text "0" in L counts as content, just as the number does. It also pulls rows 9 and 10
    // inside the block.
    ws.set_value(11, 12, std::string("0"));
    EXPECT_EQ(processor._find_last_row(), 11);

    auto rows = processor._read_data_and_styles(11);
    // Rows 6 to 11 make six entries, counted from 0: rows[1] is sheet row 7, and rows[4][6] is row
    // 10, column G.
    ASSERT_EQ(rows.size(), 6u);
    ASSERT_EQ(rows[1].size(), 12u);
    for (const auto& cell : rows[1])
        EXPECT_TRUE(xlsx::is_empty(cell.value)); // rows inside the block are read even when empty
    EXPECT_EQ(rows[4][6].value, CellValue{30.0});
}

TEST_F(PassTest, EmptySheetIsSavedUnchangedWithAWarning)
{
    auto book = test::new_todo_book();
    // G is not a key column, so the last-row search finds no task although the sheet is not blank
    // below its headings.
    test::todo_sheet(*book).set_value(7, 7, 12.0); // a duration alone is no task
    book->save(path);
    LogCapture log;
    ExcelProcessor processor(CONFIG, path.string(), nullptr, clock);
    testing::internal::CaptureStdout();
    // Having nothing to process still counts as success: the workbook is saved and the pass
    // returns true.
    EXPECT_TRUE(processor.process_file());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "✅ Workbook saved successfully.\n");
    EXPECT_TRUE(log.has("WARNING", "No data found in the specified range. Nothing to process."));
    // process_file lets go of the workbook and the sheet when it ends, so both pointers are null
    // afterwards.
    EXPECT_EQ(processor.wb(), nullptr);
    EXPECT_EQ(processor.ws(), nullptr);
    auto reread = xlsx::Workbook::load(path);
    xlsx::Worksheet& ws = test::todo_sheet(reread);
    EXPECT_EQ(ws.value(7, 7), CellValue{12.0});
    EXPECT_EQ(ws.value(5, 1), CellValue{std::string("DATE")});
    // The pass may not create cells in the empty task rows, not even to hold a style.
    EXPECT_FALSE(ws.has_cell(6, 1));
    processor.close_workbook(); // a second close does nothing
}

TEST_F(PassTest, MergedRangeInTheBlockLeavesTheFileAsItWas)
{
    auto book = test::new_todo_book();
    xlsx::Worksheet& ws = test::todo_sheet(*book);
    // The rows differ in date and status and lack formatted values, so a pass that went ahead
    // would change the file and fail the byte comparison below.
    test::put_rows(ws, 6,
                   {{.A = date(2026, 12, 20), .F = std::string("b"), .L = std::string("PLANNED")},
                    {.A = date(2026, 12, 1), .F = std::string("a"), .L = std::string("DONE")}});
    book->save(path);
    // The layer cannot merge cells, so the range goes into the sheet part by hand.
    auto parts = xlsx::test::zip_entries(path);
    std::string sheet = parts.at("xl/worksheets/sheet1.xml");
    // The position just after the closing tag: the sheet format wants mergeCells to follow
    // sheetData, not to sit inside it.
    const auto at_end = sheet.find("</sheetData>") + std::string("</sheetData>").size();
    sheet.insert(at_end, R"(<mergeCells count="1"><mergeCell ref="E7:F7"/></mergeCells>)");
    replace_part(path, "xl/worksheets/sheet1.xml", sheet);
    const std::string before = ka_test::read_file(path);
    LogCapture log;
    // The range E7:F7 touches the block A6:L7, which ends at row 7 because two rows were written
    // from row 6. The pass answers false and does not throw.
    EXPECT_FALSE(ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file());
    EXPECT_TRUE(log.has("ERROR", "Merged range E7:F7 lies inside the task block A6:L7: nothing "
                                 "was processed and the file was left unchanged."))
        << log.all();
    EXPECT_EQ(ka_test::read_file(path), before);
}

TEST_F(PassTest, FailedSaveLeavesTheWorkbookIntactAndRaises)
{
    write_book({{.A = date(2026, 12, 20), .F = std::string("b"), .L = std::string("PLANNED")}});
    const std::string before = ka_test::read_file(path);
    // Loaded before the owner file below appears, so that loading succeeds and the save is the
    // step that fails.
    auto book = std::make_shared<xlsx::Workbook>(xlsx::Workbook::load(path));
    // Another program holds the workbook open.
    std::ofstream(dir / "~$to-do-list.xlsx") << "x";
    LogCapture log;
    ExcelProcessor processor(CONFIG, path.string(), book, clock);
    // Caught by hand so that the message can be compared as well as the type; ADD_FAILURE covers
    // the case where nothing is thrown.
    try {
        processor.process_file();
        ADD_FAILURE() << "the save cannot succeed";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to save the processed workbook to " + path.string());
    }
    EXPECT_TRUE(log.has("ERROR", "Permission denied saving file: " + path.string() +
                                     ". Is it open elsewhere?"));
    // The workbook is let go even when the pass ends in an exception.
    EXPECT_EQ(processor.wb(), nullptr);
    EXPECT_EQ(ka_test::read_file(path), before);
    // Removed so that the refusal in the next block can come only from the other office suite's
    // style of lock file.
    fs::remove(dir / "~$to-do-list.xlsx");
    {
        LogCapture load_log;
        std::ofstream(dir / ".~lock.to-do-list.xlsx#") << "x";
        // While loading, the same condition is logged and not thrown, so an exception here would
        // fail the test.
        ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file();
        EXPECT_TRUE(load_log.has("ERROR", "Permission denied loading file: " + path.string() +
                                              ". Is it open elsewhere?"));
    }
}

// In a team folder that keeps each member's files to their owner (sticky), a member may not
// replace the workbook another member saved last: the pass fails, saying why and what to change.
TEST_F(PassTest, AWorkbookAnotherMemberSavedInAStickyFolderSaysWhatToChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as another member";
    fs::create_directories(dir / "team");
    // Moves the fixture's path into the team folder, since write_book and the checks below all
    // work on path.
    path = dir / "team" / "to-do-list.xlsx";
    write_book({{.A = date(2026, 12, 20), .F = std::string("b"), .L = std::string("PLANNED")}});
    const std::string before = ka_test::read_file(path);
    // Others may pass through the temporary folder but not list it, which lets the second user
    // reach the team folder inside.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_TRUE(ka_test::share_in_sticky_group_folder(path.parent_path(), path));
    // Built before the child starts, so the child only has to compare. The advice names root, the
    // user who saved the workbook.
    const std::string said = "Failed to save the processed workbook to " + path.string() + ": " +
                             ka_test::sticky_folder_advice(path, "root");

    // The attempt runs in a child process so that this one keeps its root rights. The lambda
    // yields true only for an IoError with the exact expected text; no exception, or another text,
    // counts as a failure.
    const int status =
        ka_test::in_child_process(ka_test::kOtherUser, path.parent_path(), true, [&] {
            try {
                ExcelProcessor(CONFIG, path.string(), nullptr, clock).process_file();
            } catch (const IoError& e) {
                // Printed so that a wrong message can be read in the test output, as the child
                // hands back just a status.
                std::cerr << e.what() << std::endl;
                return e.what() == said;
            }
            return false;
        });

    if (status == ka_test::kCannotReach)
        GTEST_SKIP() << "another user cannot reach " << path.parent_path();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ka_test::read_file(path), before);
}

TEST_F(PassTest, WorkbookWithoutPathCannotBeSaved)
{
    auto book = test::new_todo_book();
    LogCapture log;
    // A workbook without a path is allowed, with a warning, because the rows can still be
    // processed in memory.
    ExcelProcessor empty(CONFIG, std::nullopt, book, clock);
    EXPECT_TRUE(log.has("WARNING", "Workbook object provided without file_path. Saving will not be "
                                   "possible unless file_path is set later."));
    // An empty task block ends the pass before the missing path matters: it returns false with no
    // error, whereas the run with a path above saves and returns true.
    EXPECT_FALSE(empty.process_file()); // nothing to process, nowhere to save: quietly
    EXPECT_FALSE(log.has("ERROR", "Cannot save, file_path was not provided."));

    // L is left blank on purpose: the default status "PLANNED" found there at the end proves that
    // the row was processed.
    test::put_rows(test::todo_sheet(*book), 6, {{.F = std::string("a")}});
    ExcelProcessor processor(CONFIG, std::nullopt, book, clock);
    // The rows are processed first and the missing path is noticed at the save, so the exception
    // comes after the caller's workbook has been changed.
    EXPECT_THROW(processor.process_file(), IoError);
    EXPECT_TRUE(log.has("ERROR", "Cannot save, file_path was not provided."));
    EXPECT_EQ(processor.wb(), nullptr);
    // The caller's workbook holds the processed rows.
    EXPECT_EQ(test::todo_sheet(*book).value(6, 12), CellValue{std::string("PLANNED")});
}

TEST_F(PassTest, SortConfigurationFaultsKeepTheReadOrder)
{
    // A faulty sort key and the log message it must lead to.
    struct Case {
        SortKey key;
        std::string message;
    };
    const Case cases[] = {
        {{"M", "string", std::nullopt},
         "Error during sorting: Column letter 'M' not found in configuration."},
        {{"N", "string", std::nullopt},
         "Error during sorting preparation (IndexError): list index out of range. Check column "
         "configuration and data structure."},
        // A text and a number do not compare.
        {{"G", "plain", std::nullopt},
         "Error during sorting: '<' not supported between instances of 'int' and 'str'"},
    };
    for (const auto& c : cases) {
        // A copy of its own for each case, so that the added column and key do not leak into the
        // next one.
        Config config = make_config();
        // N is known as column 14 but lies beyond the cells read for a row, so the lookup at index
        // 13 is out of range. M stays unconfigured and fails earlier, at the letter itself.
        config.col_indices.emplace_back("N", 14);
        // Placed first so that the faulty key is used before the regular ones can decide the
        // order.
        config.sort_config.insert(config.sort_config.begin(), c.key);
        auto book = test::new_todo_book();
        test::put_rows(test::todo_sheet(*book), 6,
                       {{.A = date(2026, 12, 20),
                         .F = std::string("later"),
                         .G = std::string("x"),
                         .L = CellValue{}},
                        {.A = date(2026, 12, 1),
                         .F = std::string("done"),
                         .G = std::int64_t{30},
                         .L = std::string("DONE")}});
        LogCapture log;
        test::run_pass(book, clock, path, config);
        EXPECT_TRUE(log.has("ERROR", c.message)) << log.all();
        xlsx::Worksheet& ws = test::todo_sheet(*book);
        // "later" is still in row 6, where it was written. The default status and priority checked
        // next show that a failed sort does not stop the rest of the pass.
        EXPECT_EQ(ws.value(6, 6), CellValue{std::string("later")});
        EXPECT_EQ(ws.value(6, 12), CellValue{std::string("PLANNED")});
        EXPECT_EQ(ws.value(6, 9), CellValue{std::int64_t{1}});
    }
}

TEST_F(PassTest, ErrorInOneRowLeavesTheOthersProcessed)
{
    auto book = test::new_todo_book();
    // An infinite priority cannot be cut to a whole number: the pre-sort pass stops at it and
    // the row pass reports that row only.
    test::put_rows(test::todo_sheet(*book), 6,
                   {{.A = date(2026, 12, 17),
                     .F = std::string("a"),
                     .G = std::string("20"),
                     .I = std::numeric_limits<double>::infinity(),
                     .L = std::string("PLANNED")},
                    {.A = date(2026, 12, 18),
                     .F = std::string("b"),
                     .G = std::string("30"),
                     .L = std::string("PLANNED")}});
    LogCapture log;
    test::run_pass(book, clock, path);
    // The same infinite value is met twice: the pre-sort step logs it without a row number, then
    // the row step logs it again for row 6.
    EXPECT_TRUE(log.has("ERROR", "Error during pre-sort processing (status/priority assignment): "
                                 "cannot convert float infinity to integer"))
        << log.all();
    EXPECT_TRUE(
        log.has("ERROR", "Error processing row 6: cannot convert float infinity to integer"));
    xlsx::Worksheet& ws = test::todo_sheet(*book);
    // The text "20" had already become the number 20 when the priority failed, and it is not
    // rolled back. Column B, checked next, was not reached and stays empty.
    EXPECT_EQ(ws.value(6, 7), CellValue{20.0}); // written before the failure
    EXPECT_TRUE(xlsx::is_empty(ws.value(6, 2)));
    // Row 7 gets its default priority of 1 although the pre-sort step broke off at the row above.
    EXPECT_EQ(ws.value(7, 9), CellValue{std::int64_t{1}});
    EXPECT_EQ(ws.value(7, 7), CellValue{30.0});
    // The failed row still receives its border, so formatting does not depend on the row's values
    // being processed.
    EXPECT_EQ(ws.border(6, 1), CONFIG.styles.default_border);
}

} // namespace
} // namespace update_formula
