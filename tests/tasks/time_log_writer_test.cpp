#include "tasks/time_log_writer.h"

#include "core/file_lock.h"
#include "support/io_faults.h"
#include "support/other_user.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace tasks {
namespace {

namespace fs = std::filesystem;
using namespace tasks::test;
using Lines = std::vector<std::pair<std::string, std::string>>;
using nlohmann::json;

const std::string kKept = "⚠️ Task 'Bilan' is kept and will be saved at the next pass.\n";

fs::path todo_path(const TempDir& dir)
{
    return dir / update_formula::TODO_SHEET.workbook;
}

// A workbook the writer created, holding one saved row.
fs::path created_workbook(const TempDir& dir)
{
    Pane pane;
    const fs::path path = todo_path(dir);
    EXPECT_EQ(save_and_process_excel(row("Saisie"), path, pane.output()), WriteOutcome::Saved);
    return path;
}

TEST(TimeLogWriter, CreatesTheWorkbookWithItsTitlesAndWritesTheFirstRow)
{
    KA_REQUIRE_OPENPYXL();
    // The folder missing too: the writer makes it rather than losing the task.
    for (bool folder_exists : {true, false}) {
        SCOPED_TRACE(folder_exists ? "folder exists" : "folder missing");
        TempDir dir;
        const fs::path path = todo_path(dir);
        if (folder_exists)
            fs::create_directories(path.parent_path());
        Pane pane;

        EXPECT_EQ(save_and_process_excel(row("Saisie TVA"), path, pane.output()),
                  WriteOutcome::Saved);

        EXPECT_EQ(pane.lines,
                  (Lines{{"Created missing Excel file: to-do-list.xlsx\n", "system"},
                         {"Processing task 'Saisie TVA' (Attempt 1)... ", "system"},
                         {"✅ Task 'Saisie TVA' processed and saved (Row 6).\n", "success"}}));
        const json view = openpyxl_view(path);
        EXPECT_EQ(view["sheetnames"], json({"daily-bot"}));
        const json expected = {
            {"A5", {"str", "DATE"}},   {"B5", {"str", "DÉBUT"}},
            {"F5", {"str", "TACHES"}}, {"G5", {"str", "DUREE (en minutes)"}},
            {"L5", {"str", "TYPE"}},   {"A6", {"str", "05/03/2025"}},
            {"B6", {"str", "09:05"}},  {"F6", {"str", "Saisie TVA"}},
            {"G6", {"number", 12.5}},  {"L6", {"str", "DONE"}},
        };
        json got = json::object();
        for (const auto& [ref, _] : view["sheets"]["daily-bot"]["cells"].items())
            got[ref] = cell(view, ref);
        EXPECT_EQ(got, expected);
    }
}

// Row 9 of the styled workbook has no task name but a date, a start, a duration and a status the
// user typed: it is no free row, and stays exactly as it was.
TEST(TimeLogWriter, FillsTheFirstFreeRowAndTouchesNothingElse)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    const fs::path path = todo_path(dir);
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(run_time_log_tool("build-styled", path));
    const json before = openpyxl_view(path);
    Pane pane;

    EXPECT_EQ(save_and_process_excel(row("Relance", ""), path, pane.output()), WriteOutcome::Saved);
    EXPECT_EQ(save_and_process_excel(row("Appel", "5"), path, pane.output()), WriteOutcome::Saved);

    EXPECT_NE(pane.text().find("processed and saved (Row 11).\n"), std::string::npos);
    EXPECT_NE(pane.text().find("processed and saved (Row 12).\n"), std::string::npos);
    // The expected workbook: the one before, with only the five cells of rows 11 and 12 added.
    const json after = openpyxl_view(path);
    json expected = before;
    auto& cells = expected["sheets"]["daily-bot"]["cells"];
    auto put = [&](const std::string& ref, json type, json value) {
        ASSERT_FALSE(cells.contains(ref)) << ref;
        cells[ref] = after["sheets"]["daily-bot"]["cells"][ref]; // a new cell: the default look
        cells[ref]["t"] = type;
        cells[ref]["v"] = value;
    };
    for (const auto& [r, name] :
         {std::pair<std::string, std::string>{"11", "Relance"}, {"12", "Appel"}}) {
        put("F" + r, "str", name);
        put("A" + r, "str", "05/03/2025");
        put("B" + r, "str", "09:05");
        put("L" + r, "str", "DONE");
    }
    // An empty duration leaves no value behind.
    EXPECT_FALSE(after["sheets"]["daily-bot"]["cells"].contains("G11"));
    EXPECT_EQ(cell(after, "G12"), json({"number", 5.0}));
    cells["G12"] = after["sheets"]["daily-bot"]["cells"]["G12"];
    EXPECT_EQ(after, expected) << "before: " << before.dump();
}

// A row begun in any one of the cells the writer fills is passed over; notes in the other cells
// (C to E, H to K) do not make a row taken, and stay.
TEST(TimeLogWriter, ARowTheUserBeganToTypeIsNeverOverwritten)
{
    const std::vector<std::pair<std::uint32_t, xlsx::CellValue>> begun = {
        {1, std::string("06/03/2025")}, {2, std::string("10:00")},
        {6, std::string("Relance")},    {7, 30.5},
        {12, std::string("PLANNED")},
    };
    for (const auto& [column, typed] : begun) {
        SCOPED_TRACE("column " + std::to_string(column));
        TempDir dir;
        const fs::path path = created_workbook(dir); // row 6 holds "Saisie"
        {
            xlsx::Workbook book = xlsx::Workbook::load(path);
            xlsx::Worksheet* ws = book.sheet("daily-bot");
            ws->set_value(7, column, typed);
            ws->set_value(7, 4, std::string("libellé"));
            ws->set_value(8, 3, std::string("fin"));
            ws->set_value(8, 11, std::string("reste"));
            book.save(path);
        }
        Pane pane;

        EXPECT_EQ(save_and_process_excel(row("Bilan"), path, pane.output()), WriteOutcome::Saved);

        EXPECT_NE(pane.text().find("processed and saved (Row 8).\n"), std::string::npos)
            << pane.text();
        xlsx::Workbook book = xlsx::Workbook::load(path);
        const xlsx::Worksheet* ws = book.sheet("daily-bot");
        for (std::uint32_t c : {1u, 2u, 6u, 7u, 12u})
            EXPECT_EQ(ws->value(7, c), c == column ? typed : xlsx::CellValue{}) << "column " << c;
        EXPECT_EQ(ws->value(7, 4), xlsx::CellValue{std::string("libellé")});
        EXPECT_EQ(ws->value(8, 6), xlsx::CellValue{std::string("Bilan")});
        EXPECT_EQ(ws->value(8, 3), xlsx::CellValue{std::string("fin")});
        EXPECT_EQ(ws->value(8, 11), xlsx::CellValue{std::string("reste")});
    }
}

TEST(TimeLogWriter, DurationTextsBecomeNumbersWhenTheyReadAsOne)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    const fs::path path = todo_path(dir);
    const std::vector<std::pair<std::string, json>> cases = {
        {"12.50", {"number", 12.5}}, {"12,5", {"number", 12.5}},  {"", {nullptr, nullptr}},
        {"abc", {"str", "abc"}},     {"1,5,0", {"str", "1.5.0"}},
    };
    // Each task its own name: two rows alike in name, day, start and duration are one task.
    auto name = [](std::size_t i) { return "Bilan " + std::to_string(i); };
    for (std::size_t i = 0; i < cases.size(); ++i)
        ASSERT_EQ(save_and_process_excel(row(name(i), cases[i].first), path, Output{}),
                  WriteOutcome::Saved);
    TimeLogRow without_duration = row(name(cases.size()));
    without_duration.erase("DUREE (en minutes)");
    ASSERT_EQ(save_and_process_excel(without_duration, path, Output{}), WriteOutcome::Saved);

    const json view = openpyxl_view(path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("duration text '" + cases[i].first + "'");
        EXPECT_EQ(cell(view, "G" + std::to_string(6 + i)), cases[i].second);
        EXPECT_EQ(cell(view, "F" + std::to_string(6 + i)), json({"str", name(i)}));
    }
    EXPECT_EQ(cell(view, "G" + std::to_string(6 + cases.size())), json({nullptr, nullptr}));
}

TEST(TimeLogWriter, DurationCellReading)
{
    const std::vector<std::pair<std::string, DurationCell>> cases = {
        {"12.50", 12.5},
        {"12,5", 12.5},
        {" 7 ", 7.0},
        {"+3", 3.0},
        {"1e3", 1000.0},
        {"-2", -2.0},
        {"", std::monostate{}},
        {" ", std::string(" ")},
        {"abc", std::string("abc")},
        {"inf", std::string("inf")},
        {"nan", std::string("nan")},
        {"1e999", std::string("1e999")},
        {"++1", std::string("++1")},
        {"12.5min", std::string("12.5min")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(duration_cell(text), expected) << "'" << text << "'";
}

// Workbooks that retrying will never mend: the row stays with the caller (the user can fix the
// file) and the file is left exactly as it was.
TEST(TimeLogWriter, FailuresThatNeedTheUserKeepTheRowAndTheFile)
{
    KA_REQUIRE_OPENPYXL();
    TimeLogRow no_date = row("Bilan");
    no_date.erase("DATE");
    struct Case {
        std::string label;
        std::function<void(const fs::path&)> make;
        TimeLogRow task;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"every row before 15000 taken",
         [](const fs::path& p) { ASSERT_TRUE(run_time_log_tool("build-full", p)); }, row("Bilan"),
         "❌ Excel Error: No empty row found before 15000.\n"},
        {"no sheet daily-bot",
         [](const fs::path& p) { ASSERT_TRUE(run_time_log_tool("build-no-sheet", p)); },
         row("Bilan"), "❌ Excel Error: Sheet 'daily-bot' not found.\n"},
        {"not a workbook", [](const fs::path& p) { write_bytes(p, "plain text, not a package"); },
         row("Bilan"), "❌ Unexpected Error processing task 'Bilan': "},
        {"record without a date",
         [](const fs::path& p) { ASSERT_TRUE(run_time_log_tool("build-styled", p)); }, no_date,
         "❌ Unexpected Error processing task 'Bilan': missing field 'DATE'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path path = todo_path(dir);
        fs::create_directories(path.parent_path());
        c.make(path);
        const std::string bytes = file_bytes(path);
        Pane pane;

        EXPECT_EQ(save_and_process_excel(c.task, path, pane.output()), WriteOutcome::Kept);

        EXPECT_EQ(file_bytes(path), bytes);
        EXPECT_EQ(folder_names(path.parent_path()), std::vector<std::string>{"to-do-list.xlsx"});
        ASSERT_EQ(pane.lines.size(), 3u) << pane.text();
        EXPECT_EQ(pane.lines[0], (std::pair<std::string, std::string>{
                                     "Processing task 'Bilan' (Attempt 1)... ", "system"}));
        EXPECT_EQ(pane.lines[1].first.rfind(c.failure, 0), 0u) << pane.lines[1].first;
        EXPECT_EQ(pane.lines[1].first.back(), '\n');
        EXPECT_EQ(pane.lines[1].second, "alert_down");
        EXPECT_EQ(pane.lines[2], (std::pair<std::string, std::string>{kKept, "alert_down"}));
    }
}

// A refusal is not retried on the spot: the row waits for the next pass, which writes it once
// the refusal is gone.
TEST(TimeLogWriter, RefusedWorkbookKeepsTheRowUntilTheRefusalEnds)
{
    KA_REQUIRE_OPENPYXL();
    struct Case {
        std::string label;
        std::function<void(const fs::path&workbook)> refuse, allow;
        std::string failure;
    };
    auto lock_case = [](const std::string& name) {
        return Case{
            name, [name](const fs::path& p) { write_bytes(p.parent_path() / name, "owner"); },
            [name](const fs::path& p) { fs::remove(p.parent_path() / name); },
            "❌ Excel Error: 'to-do-list.xlsx' is open in another program (" + name + ").\n"};
    };
    std::vector<Case> cases = {lock_case("~$to-do-list.xlsx"),
                               lock_case(".~lock.to-do-list.xlsx#")};
    if (::geteuid() != 0) // root reads every file
        cases.push_back(
            {"unreadable file", [](const fs::path& p) { fs::permissions(p, fs::perms::none); },
             [](const fs::path& p) {
                 fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
             },
             "❌ Excel Error: Access to 'to-do-list.xlsx' was refused by the system.\n"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path path = created_workbook(dir);
        const std::string bytes = file_bytes(path);
        c.refuse(path);
        WriteHistory history;
        Pane pane;

        EXPECT_EQ(save_and_process_excel(row("Bilan"), path, pane.output(), history),
                  WriteOutcome::Kept);

        EXPECT_EQ(pane.lines, (Lines{{"Processing task 'Bilan' (Attempt 1)... ", "system"},
                                     {c.failure, "alert_down"},
                                     {kKept, "alert_down"}}));
        c.allow(path);
        EXPECT_EQ(file_bytes(path), bytes);
        pane.lines.clear();
        EXPECT_EQ(save_and_process_excel(row("Bilan"), path, pane.output(), history),
                  WriteOutcome::Saved);
        EXPECT_EQ(pane.lines,
                  (Lines{{"Processing task 'Bilan' (Attempt 2)... ", "system"},
                         {"✅ Task 'Bilan' processed and saved (Row 7).\n", "success"}}));
        EXPECT_EQ(history.failures(row("Bilan")), 0);
        EXPECT_EQ(cell(openpyxl_view(path), "F7"), json({"str", "Bilan"}));
    }
}

TEST(TimeLogWriter, WorkbookThatCannotBeCreatedKeepsTheRow)
{
    TempDir dir;
    // A file stands where the folder should be.
    write_bytes(dir / "todofiles", "not a folder");
    const fs::path path = todo_path(dir);
    Pane pane;

    EXPECT_EQ(save_and_process_excel(row("Bilan"), path, pane.output()), WriteOutcome::Kept);

    EXPECT_EQ(pane.lines, (Lines{{"❌ Excel Error: File not found and failed to create - " +
                                      path.string() + "\n",
                                  "alert_down"},
                                 {kKept, "alert_down"}}));
    EXPECT_EQ(file_bytes(dir / "todofiles"), "not a folder");
}

// Makes the next save of a workbook fail, and undoes it when it goes.
class SaveBreaker {
public:
    virtual ~SaveBreaker() = default;
};

// The folder refuses new files (not for root, who writes anyway).
class ReadOnlyFolder : public SaveBreaker {
public:
    explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder))
    {
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ~ReadOnlyFolder() override { fs::permissions(folder_, fs::perms::owner_all); }

private:
    fs::path folder_;
};

// A disk that is as good as full: no file of this process may grow past a kilobyte, room enough
// for a lock file naming its holder, none for a workbook.
class FileSizeLimit : public SaveBreaker {
public:
    FileSizeLimit()
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() override
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(TimeLogWriter, FailedSaveKeepsTheRowAndTheFileThenSavesAtTheNextPass)
{
    KA_REQUIRE_OPENPYXL();
    struct Case {
        std::string label;
        std::function<std::unique_ptr<SaveBreaker>(const fs::path& folder)> make;
        Lines said; // what the pane is told
    };
    const std::vector<Case> cases = {
        // Not even the workbook's lock file can be made there.
        {"read-only folder",
         [](const fs::path& folder) -> std::unique_ptr<SaveBreaker> {
             if (::geteuid() == 0)
                 return nullptr;
             return std::make_unique<ReadOnlyFolder>(folder);
         },
         {{"❌ Excel Error: the lock file 'LOCK' of 'to-do-list.xlsx' cannot be taken (Permission "
           "denied).\n",
           "alert_down"},
          {kKept, "alert_down"}}},
        {"disk full",
         [](const fs::path&) -> std::unique_ptr<SaveBreaker> {
             return std::make_unique<FileSizeLimit>();
         },
         {{"Processing task 'Bilan' (Attempt 1)... ", "system"},
          {"❌ Excel Error processing task 'Bilan': Save failed. Check logs.\n", "alert_down"},
          {kKept, "alert_down"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path path = created_workbook(dir);
        const std::string bytes = file_bytes(path);
        WriteHistory history;
        Pane pane;
        WriteOutcome outcome = WriteOutcome::Saved;
        {
            auto breaker = c.make(path.parent_path());
            if (!breaker) {
                std::cout << "skipped (root writes into read-only folders)" << std::endl;
                continue;
            }
            outcome = save_and_process_excel(row("Bilan"), path, pane.output(), history);
        }

        EXPECT_EQ(outcome, WriteOutcome::Kept);
        EXPECT_EQ(file_bytes(path), bytes);
        EXPECT_EQ(folder_names(path.parent_path()), std::vector<std::string>{"to-do-list.xlsx"});
        // The lock file is named by its full path.
        Lines said = c.said;
        for (auto& [text, tag] : said)
            if (const auto at = text.find("'LOCK'"); at != std::string::npos)
                text.replace(at + 1, 4, core::rewrite_lock_file(path).string());
        EXPECT_EQ(pane.lines, said);

        pane.lines.clear();
        EXPECT_EQ(save_and_process_excel(row("Bilan"), path, pane.output(), history),
                  WriteOutcome::Saved);
        EXPECT_EQ(pane.text(), "Processing task 'Bilan' (Attempt 2)... "
                               "✅ Task 'Bilan' processed and saved (Row 7).\n");
    }
}

// In a team folder that keeps each member's files to their owner (sticky), a member may not
// replace the workbook another member saved last: the row is kept, and after its usual line the
// pane says why and what to change.
TEST(TimeLogWriter, AWorkbookAnotherMemberSavedInAStickyFolderSaysWhatToChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as another member";
    TempDir dir;
    const fs::path path = created_workbook(dir);
    const std::string bytes = file_bytes(path);
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_TRUE(ka_test::share_in_sticky_group_folder(path.parent_path(), path));
    const std::string said = "❌ Excel Error processing task 'Bilan': Save failed. Check logs.\n" +
                             ka_test::sticky_folder_advice(path, "root") + "\n";

    const int status =
        ka_test::in_child_process(ka_test::kOtherUser, path.parent_path(), true, [&] {
            Pane pane;
            const WriteOutcome outcome = save_and_process_excel(row("Bilan"), path, pane.output());
            std::cerr << pane.text();
            return outcome == WriteOutcome::Kept && pane.text().find(said) != std::string::npos;
        });

    if (status == ka_test::kCannotReach)
        GTEST_SKIP() << "another user cannot reach " << path.parent_path();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file_bytes(path), bytes);
}

// A workbook that cannot be looked at (an I/O error on a network) is not taken for a missing one,
// which the writer would create anew in its place: the row waits, the file is left as it is.
TEST(TimeLogWriter, AWorkbookThatCannotBeLookedAtIsNeverReplaced)
{
    TempDir dir;
    const fs::path path = created_workbook(dir);
    const std::string bytes = file_bytes(path);
    Pane pane;
    WriteOutcome outcome = WriteOutcome::Saved;
    {
        const ka_test::FailingLooks failing(path.filename().string(), EIO);
        outcome = save_and_process_excel(row("Bilan"), path, pane.output());
    }

    EXPECT_EQ(outcome, WriteOutcome::Kept);
    EXPECT_EQ(file_bytes(path), bytes);
    EXPECT_NE(pane.text().find(std::strerror(EIO)), std::string::npos) << pane.text();
    EXPECT_EQ(save_and_process_excel(row("Bilan"), path, Output{}), WriteOutcome::Saved);
}

TEST(TimeLogWriter, RepeatedFailureIsReportedOnceUntilItsCauseChanges)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    const fs::path path = created_workbook(dir);
    const fs::path lock = path.parent_path() / "~$to-do-list.xlsx";
    write_bytes(lock, "owner");
    WriteHistory history;
    Pane pane;
    auto pass = [&] {
        pane.lines.clear();
        return save_and_process_excel(row("Bilan"), path, pane.output(), history);
    };

    EXPECT_EQ(pass(), WriteOutcome::Kept);
    EXPECT_EQ(pane.lines.size(), 3u);
    EXPECT_EQ(pass(), WriteOutcome::Kept);
    EXPECT_EQ(pass(), WriteOutcome::Kept);
    EXPECT_TRUE(pane.lines.empty()) << pane.text();
    EXPECT_EQ(history.failures(row("Bilan")), 3);
    // Another row failing for the same reason is news of its own.
    Pane other;
    EXPECT_EQ(save_and_process_excel(row("Revue"), path, other.output(), history),
              WriteOutcome::Kept);
    EXPECT_EQ(other.lines.size(), 3u);

    // The lock goes but the sheet is no longer there: a new cause, said in full.
    fs::remove(lock);
    ASSERT_TRUE(run_time_log_tool("build-no-sheet", path));
    EXPECT_EQ(pass(), WriteOutcome::Kept);
    EXPECT_EQ(pane.text(), "Processing task 'Bilan' (Attempt 4)... "
                           "❌ Excel Error: Sheet 'daily-bot' not found.\n" +
                               kKept);

    fs::remove(path);
    EXPECT_EQ(pass(), WriteOutcome::Saved);
    EXPECT_EQ(pane.text(), "Created missing Excel file: to-do-list.xlsx\n"
                           "Processing task 'Bilan' (Attempt 5)... "
                           "✅ Task 'Bilan' processed and saved (Row 6).\n");
    EXPECT_FALSE(history.failed_before(row("Bilan")));
    EXPECT_TRUE(history.failed_before(row("Revue")));
}

// A missing workbook cannot be created while another program's lock file is beside it: the
// pane says both, naming the lock file, and nothing is created.
TEST(TimeLogWriter, AMissingWorkbookBehindALockFileSaysWhatBlocksIt)
{
    for (const std::string lock : {"~$to-do-list.xlsx", ".~lock.to-do-list.xlsx#"}) {
        SCOPED_TRACE(lock);
        TempDir dir;
        const fs::path path = todo_path(dir);
        fs::create_directories(path.parent_path());
        write_bytes(path.parent_path() / lock, "owner");
        Pane pane;

        EXPECT_EQ(save_and_process_excel(row("Bilan"), path, pane.output()), WriteOutcome::Kept);

        EXPECT_EQ(pane.lines,
                  (Lines{{"❌ Excel Error: File not found - " + path.string() + ". The lock file '" +
                              lock + "' beside it blocks creating it.\n",
                          "alert_down"},
                         {kKept, "alert_down"}}));
        EXPECT_EQ(folder_names(path.parent_path()), std::vector<std::string>{lock});
    }
}

TEST(TimeLogWriter, TaskNameLosesWhatTheFileCannotHold)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    const fs::path path = todo_path(dir);
    // Control characters, a lone surrogate as UTF-8 bytes, a stray byte; the tab stays.
    const std::string name = "Rapport\x01 T\x0B"
                             "VA\tQ4 \xED\xA0\x80"
                             "é\xFF!";

    EXPECT_EQ(save_and_process_excel(row(name), path, Output{}), WriteOutcome::Saved);

    EXPECT_EQ(cell(openpyxl_view(path), "F6"), json({"str", "Rapport TVA\tQ4 é!"}));
}

TEST(TimeLogWriter, PaneThatFailsDoesNotUndoASavedRow)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    const fs::path path = todo_path(dir);
    const Output broken = [](const std::string&, const std::string&) {
        throw std::runtime_error("pane gone");
    };

    EXPECT_EQ(save_and_process_excel(row("Bilan"), path, broken), WriteOutcome::Saved);

    const json view = openpyxl_view(path);
    EXPECT_EQ(cell(view, "F6"), json({"str", "Bilan"}));
    EXPECT_EQ(cell(view, "F7"), json({nullptr, nullptr}));
}

} // namespace
} // namespace tasks
