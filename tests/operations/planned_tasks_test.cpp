/*
 * Runs new_planned_task against real workbooks in a temporary working folder and checks the reply,
 * the printed progress and the saved file. PlannedTasks swaps in a recorded wait, a fake clock and
 * scripted dialogs, so a test can decide the answer and change the locks while the command waits.
 * plan() runs the command and captures its output, then rows_named() reads the result with
 * openpyxl, a reader independent of the code that wrote it. Refusal tests compare the file's bytes
 * before and after. Two earlier tests check find_free_row on workbooks held in memory.
 */
#include "core/clock.h"
#include "core/file_lock.h"
#include "fixture.h"
#include "operations/planned_tasks.h"
#include "recording_wait.h"
#include "support/fake_clock.h"
#include "support/other_user.h"
#include "update_formula/update_formula.h"
#include "xlsx/workbook.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>

#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using operations_test::OperationsFixture;
using operations_test::RecordingWait;
using xlsx::CellValue;

// Answers the priority dialog from a script and remembers how it was asked.
class ScriptedDialogs : public operations::Dialogs {
public:
    struct Asked {
        std::string title;
        std::string prompt;
        int min, max, initial;
    };
    std::optional<int> ask_priority(const std::string& title, const std::string& prompt, int min,
                                    int max, int initial) override
    {
        // Recorded before a possible throw, so a dialog that fails still counts as asked.
        asked.push_back({title, prompt, min, max, initial});
        if (fails) {
            throw std::runtime_error("the dialog cannot be shown");
        }
        return answer;
    }
    std::optional<fs::path> ask_fec_file(const std::string&, const fs::path&,
                                         const std::string&) override
    {
        return std::nullopt;
    }
    // nullopt plays a cancelled dialog. Tests that leave the default expect "(Priorité 2)" in the
    // reply.
    std::optional<int> answer = 2;
    bool fails = false;
    std::vector<Asked> asked;
};

// Row number to the cells A to L to put there.
using Rows = std::map<int, std::map<std::string, CellValue>>;

// Works for one capital letter only: "A" gives 1, "L" gives 12 and "M" gives 13, while "AA" would
// also give 1.
std::uint32_t column_of(const std::string& letter)
{
    return static_cast<std::uint32_t>(letter[0] - 'A' + 1);
}

xlsx::Workbook todo_book(const Rows& rows)
{
    xlsx::Workbook book = xlsx::Workbook::create("daily-bot");
    xlsx::Worksheet& sheet = *book.sheet("daily-bot");
    // One title per column from A to L, written in row 5. Tasks start below it, so row 6 is the
    // first that can be free.
    const char* titles[] = {
        "DATE",  "DÉBUT",    "FIN",    "LIBELLE", "CODE", "TACHES", "DUREE (en minutes)",
        "DUREE", "PRIORITE", "HEURES", "RESTE",   "TYPE"};
    for (std::uint32_t c = 1; c <= 12; ++c) {
        sheet.set_value(5, c, std::string(titles[c - 1]));
    }
    for (const auto& [row, cells] : rows) {
        for (const auto& [letter, value] : cells) {
            sheet.set_value(static_cast<std::uint32_t>(row), column_of(letter), value);
        }
    }
    return book;
}

xlsx::Date date(int y, unsigned m, unsigned d)
{
    return xlsx::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// A done task of the time log, filled the way the task panel writes it.
std::map<std::string, CellValue> done_task(const std::string& name)
{
    return {{"A", date(2026, 3, 2)},
            {"B", std::string("09:00")},
            {"F", name},
            {"G", 30.0},
            {"L", std::string("DONE")}};
}

// Reads the whole file in binary mode, so a rewrite that changes a single byte shows up. A file
// that cannot be opened gives an empty string, not an error.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(FindFreeRow, TakesTheFirstRowWithNothingInColumnsAToL)
{
    struct Case {
        const char* name;
        Rows rows;
        int expected;
    };
    // A row is free only when all twelve cells are empty, and a string counts even when it has no
    // characters: in the blanks case rows 6 and 7 are both taken, which gives 8. A gap wins over
    // the end of the list, so a new task can land above older ones.
    const std::vector<Case> cases = {
        {"after four filled rows",
         {{6, done_task("a")}, {7, done_task("b")}, {8, done_task("c")}, {9, done_task("d")}},
         10},
        {"a gap at the top", {{7, done_task("b")}, {8, done_task("c")}}, 6},
        {"a row filled beyond column A is not free",
         {{6, {{"F", std::string("sans date")}, {"L", std::string("PLANNED")}}},
          {7, {{"I", std::int64_t{2}}}}},
         8},
        {"blanks count as a value",
         {{6, {{"A", std::string("  ")}}}, {7, {{"L", std::string()}}}},
         8},
        {"beyond column L does not count", {{6, {{"M", std::string("note")}}}}, 6},
    };
    for (const Case& c : cases) {
        xlsx::Workbook book = todo_book(c.rows);
        EXPECT_EQ(operations::find_free_row(*book.sheet("daily-bot"), update_formula::CONFIG),
                  c.expected)
            << c.name;
    }
}

TEST(FindFreeRow, NoneWhenEveryRowUpToTheLimitIsTaken)
{
    Rows rows;
    // Fills row 6 up to the one before row_search_limit, and the search must still give nothing:
    // the limit row itself is outside it. Even rows use A and odd rows K, so one filled cell is
    // enough in either column.
    for (int row = 6; row < update_formula::TODO_SHEET.row_search_limit; ++row) {
        rows[row] = {{row % 2 == 0 ? "A" : "K", std::int64_t{1}}};
    }
    xlsx::Workbook book = todo_book(rows);
    EXPECT_EQ(operations::find_free_row(*book.sheet("daily-bot"), update_formula::CONFIG),
              std::nullopt);
}

class PlannedTasks : public ::testing::Test {
protected:
    PlannedTasks()
    {
        ops_ = &fixture.make();
        ops_->set_event_loop_wait(wait);
        ops_->set_clock(clock);
        ops_->set_dialogs(&dialogs);
        // Creates the folder but no workbook, so a test that skips save_workbook meets the
        // missing-file case.
        fs::create_directories(workbook().parent_path());
    }

    fs::path workbook() const { return fixture.working_dir() / "todofiles" / "to-do-list.xlsx"; }
    // The file a spreadsheet program leaves beside an open workbook. It is separate from
    // .to-do-list.xlsx.lock, the lock used between writers, and a command can meet both.
    fs::path lock_file() const { return workbook().parent_path() / "~$to-do-list.xlsx"; }

    void save_workbook(const Rows& rows) { todo_book(rows).save(workbook()); }

    // The reply, and what the operation printed meanwhile.
    std::pair<std::string, std::string> plan(const std::string& task,
                                             operations::Dialogs* window = nullptr)
    {
        ::testing::internal::CaptureStdout();
        // The call stands on its own line because the capture must be read after the command has
        // finished printing. A null window leaves the question to the dialogs set in the
        // constructor.
        std::string reply = ops_->new_planned_task(task, window);
        return {reply, ::testing::internal::GetCapturedStdout()};
    }

    // The task rows as openpyxl reads them.
    nlohmann::json openpyxl_rows()
    {
        const char* python = std::getenv("KA_SYSTEM_PYTHON");
        QProcess reader;
        reader.start(python != nullptr ? python : "/usr/bin/python3",
                     {QString(KA_TEST_SOURCE_DIR) + "/fixtures/todo_rows.py",
                      QString::fromStdString(workbook().string())});
        if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
            ADD_FAILURE() << reader.readAllStandardError().toStdString();
            return nlohmann::json::object();
        }
        return nlohmann::json::parse(reader.readAllStandardOutput().toStdString());
    }

    // The rows whose task name (F) is `task`, as openpyxl reads them.
    std::vector<nlohmann::json> rows_named(const std::string& task)
    {
        std::vector<nlohmann::json> found;
        // Kept in a variable because items() walks a reference into it; a temporary could be gone
        // while the loop runs.
        const nlohmann::json view = openpyxl_rows();
        for (const auto& [row, cells] : view["rows"].items()) {
            // A cell is an array of type, value and number format, such as ["int", 3, "0"], so
            // index 1 is the value. All matches are collected, which lets a test notice a task
            // written twice.
            if (cells.contains("F") && cells["F"][1] == task) {
                found.push_back(cells);
            }
        }
        return found;
    }

    // Declared before wait, which is built from its platform; members are initialised in the order
    // of declaration.
    OperationsFixture fixture;
    RecordingWait wait{fixture.platform};
    // The morning time shows that only the day is stored: column A must read 2026-03-16T00:00:00.
    core::FakeClock clock{QDateTime(QDate(2026, 3, 16), QTime(8, 30))};
    ScriptedDialogs dialogs;

private:
    operations::Operations* ops_ = nullptr;
};

TEST_F(PlannedTasks, AppendsTheTaskThenHasTheSheetProcessed)
{
    save_workbook({{6, done_task("Saisie")}, {7, done_task("Relance")}});
    dialogs.answer = 3;
    const auto [reply, printed] = plan("Révision \"TVA\" l'été 👍");
    EXPECT_EQ(reply,
              "Tâche planifiée 'Révision \"TVA\" l'été 👍' (Priorité 3) ajoutée avec succès.");
    EXPECT_EQ(printed, "\nPréparation de l'ajout de la tâche : 'Révision \"TVA\" l'été 👍'\n"
                       "Ouverture du fichier Excel...\n"
                       "Ajout de la tâche à la ligne 8...\n"
                       "Sauvegarde des modifications...\n"
                       "Fermeture du fichier...\n"
                       "Traitement et formatage du fichier...\n"
                       "✅ Workbook saved successfully.\n");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Priorité de la tâche");
    EXPECT_EQ(dialogs.asked[0].prompt, "Entrez le niveau de priorité (1, 2 ou 3) :");
    EXPECT_EQ(dialogs.asked[0].min, 1);
    EXPECT_EQ(dialogs.asked[0].max, 3);

    const auto rows = rows_named("Révision \"TVA\" l'été 👍");
    ASSERT_EQ(rows.size(), 1u);
    const nlohmann::json& row = rows[0];
    // The day must be a real date cell with a display format, not text that looks like a date, so
    // that the sheet can sort and calculate with it.
    EXPECT_EQ(row["A"][0], "datetime");
    EXPECT_EQ(row["A"][1], "2026-03-16T00:00:00");
    EXPECT_EQ(row["A"][2], "DD/MM/YYYY");
    EXPECT_EQ(row["F"][0], "str");
    EXPECT_EQ(row["I"], nlohmann::json::parse(R"(["int", 3, "0"])"));
    EXPECT_EQ(row["L"][1], "PLANNED");
    // Only the processor fills the duration and the hours formula.
    EXPECT_EQ(row["G"][1], 15.0);
    ASSERT_TRUE(row.contains("J"));
    EXPECT_EQ(row["J"][0], "formula");
    EXPECT_EQ(rows_named("Saisie").size(), 1u);
    EXPECT_EQ(rows_named("Relance").size(), 1u);
}

TEST_F(PlannedTasks, ATaskNameIsWrittenAsText)
{
    save_workbook({});
    // The workbook is saved once, so each name is added below the one before. A leading "=" must
    // not turn into a formula, a leading "+" stays text, and outer blanks are kept.
    for (const std::string& name :
         {std::string("=HYPERLINK(\"http://x\")"), std::string("+1"), std::string("  blancs  ")}) {
        EXPECT_EQ(plan(name).first,
                  "Tâche planifiée '" + name + "' (Priorité 2) ajoutée avec succès.");
        const auto rows = rows_named(name);
        ASSERT_EQ(rows.size(), 1u) << name;
        EXPECT_EQ(rows[0]["F"][0], "str") << name;
    }
}

TEST_F(PlannedTasks, CancelOrNoWorkbookLeavesEverythingAlone)
{
    // No workbook has been saved yet. The command looks for the file before it asks, so the user
    // is not questioned for nothing.
    EXPECT_EQ(plan("Bilan").first,
              "Erreur : le fichier Excel 'todofiles/to-do-list.xlsx' n'a pas été trouvé.");
    EXPECT_TRUE(dialogs.asked.empty());

    save_workbook({{6, done_task("Saisie")}});
    const std::string before = read_bytes(workbook());
    // The time is compared as well as the bytes, since a save that produced the same bytes would
    // still be a write.
    const auto modified = fs::last_write_time(workbook());
    dialogs.answer = std::nullopt;
    const auto [reply, printed] = plan("Bilan");
    EXPECT_EQ(reply, "Opération annulée.");
    EXPECT_EQ(printed, "\nPréparation de l'ajout de la tâche : 'Bilan'\n"
                       "Ajout de tâche annulé par l'utilisateur.\n");
    EXPECT_EQ(read_bytes(workbook()), before);
    EXPECT_EQ(fs::last_write_time(workbook()), modified);
}

TEST_F(PlannedTasks, RefusalsLeaveTheFileUnchanged)
{
    xlsx::Workbook other = xlsx::Workbook::create("autre");
    other.save(workbook());
    std::string before = read_bytes(workbook());
    EXPECT_EQ(plan("Bilan").first,
              "Erreur : la feuille 'daily-bot' n'existe pas dans le fichier Excel.");
    EXPECT_EQ(read_bytes(workbook()), before);

    operations_test::write_file(workbook(), "not a workbook");
    const auto [reply, printed] = plan("Bilan");
    EXPECT_TRUE(reply.starts_with("Une erreur inattendue est survenue : ")) << reply;
    EXPECT_NE(printed.find("\n--- ERREUR INATTENDUE (avant fin de boucle) ---\n"),
              std::string::npos);
    EXPECT_EQ(read_bytes(workbook()), "not a workbook");
    // Neither refusal comes from a lock, so no pause and second try may follow.
    EXPECT_TRUE(wait.waits().empty());
}

TEST_F(PlannedTasks, ALockedWorkbookIsTriedAgainAfterFiveSeconds)
{
    save_workbook({{6, done_task("Saisie")}});
    operations_test::write_file(lock_file(), "");
    // Removes the lock file during the pause, so the second try finds the workbook free. Without
    // this the second try would fail too, as in the next test.
    wait.on_wait([&] { fs::remove(lock_file()); });
    const auto [reply, printed] = plan("Bilan");
    EXPECT_EQ(reply, "Tâche planifiée 'Bilan' (Priorité 2) ajoutée avec succès.");
    EXPECT_EQ(wait.waits(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
    EXPECT_NE(printed.find("Erreur de Permission : Le fichier Excel est probablement ouvert "
                           "ailleurs. "),
              std::string::npos);
    EXPECT_NE(printed.find("Veuillez fermer le fichier Excel manuellement. Nouvelle tentative "
                           "dans 5 secondes...\nOuverture du fichier Excel...\n"),
              std::string::npos);
    EXPECT_EQ(rows_named("Bilan").size(), 1u);
}

TEST_F(PlannedTasks, AWorkbookLockedThroughoutIsNotTouched)
{
    save_workbook({{6, done_task("Saisie")}});
    const std::string before = read_bytes(workbook());
    operations_test::write_file(lock_file(), "");
    const auto [reply, printed] = plan("Bilan");
    EXPECT_EQ(reply, "Erreur : Impossible d'accéder au fichier Excel. Est-il ouvert ?");
    // Two tries need only one pause: nothing is waited for after the last failure.
    EXPECT_EQ(wait.waits(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
    EXPECT_NE(printed.find("Échec de l'ajout après 2 tentatives à cause du verrouillage du "
                           "fichier.\n"),
              std::string::npos);
    EXPECT_EQ(read_bytes(workbook()), before);
}

// Every wait of one command for another writer (the workbook's lock, the pause before a second
// try) shares one bound of 10 s; a holder that kept the lock is named. The pauses move the clock.
TEST_F(PlannedTasks, AllWaitsForAnotherWriterShareOneBound)
{
    using namespace std::chrono_literals;
    const std::string not_added = "Erreur : Impossible d'accéder au fichier Excel. Est-il ouvert ?";
    struct Case {
        const char* what;
        std::chrono::milliseconds held_for; // from the command's start, on its clock
        bool spreadsheet_open;              // a spreadsheet's lock file beside the workbook
        bool holder_named;
    };
    const Case cases[] = {
        {"a writer that keeps the lock", 60s, false, true},
        {"a writer that lets go after 7 s, the file open in a spreadsheet", 7s, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        save_workbook({{6, done_task("Saisie")}});
        const std::string before = read_bytes(workbook());
        if (c.spreadsheet_open) {
            operations_test::write_file(lock_file(), "");
        }
        // Held in an optional so that the callback can let go in the middle of the command by
        // resetting it.
        std::optional<core::FileLock> writer = core::lock_for_rewrite(workbook());
        ASSERT_TRUE(writer->held()) << writer->error();
        const auto start = clock.monotonic();
        std::chrono::milliseconds waited{0};
        // A recorded pause is added up and moved onto the fake clock, which is what makes held_for
        // pass. In the 7 s case the writer lets go with about 3 s of the 10 left, and the
        // spreadsheet's lock file then uses up the rest; a full 5 s pause there would bring the
        // total to 12 s, above the bound.
        wait.on_wait([&] {
            waited += wait.waits().back();
            clock.advance(wait.waits().back());
            if (clock.monotonic() - start >= c.held_for) {
                writer.reset();
            }
        });

        const auto [reply, printed] = plan("Bilan");

        EXPECT_EQ(waited, core::kRewriteLockWait);
        // The test process took the lock itself, so it is the holder the reply must name. In the
        // second case the writer is gone by then and the reply stays plain.
        const std::string holder = " (" + core::LockHolder::self().description_fr() + ")";
        EXPECT_EQ(reply, c.holder_named ? not_added +
                                              " Il est en cours d'enregistrement par un autre "
                                              "programme" +
                                              holder + "."
                                        : not_added);
        EXPECT_EQ(read_bytes(workbook()), before);
        writer.reset();
        fs::remove(lock_file());
        // The callback holds references to this round's writer, start and waited, so it must go
        // before they do.
        wait.on_wait({});
    }
}

// In a team folder that keeps each member's files to their owner (sticky), a member may not
// replace the workbook another member saved last: no second try can change that, and after its
// usual text the reply says why and what to change.
TEST_F(PlannedTasks, AWorkbookAnotherMemberSavedInAStickyFolderSaysWhatToChange)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to add the task as another member";
    }
    save_workbook({{6, done_task("Saisie")}});
    const std::string before = read_bytes(workbook());
    for (const fs::path& above :
         {fixture.working_dir().parent_path(), fixture.working_dir(), fixture.home()}) {
        // The other user has to pass through these folders to reach the workbook but need not list
        // them, so group and others get execute only.
        fs::permissions(above,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    ASSERT_TRUE(ka_test::share_in_sticky_group_folder(workbook().parent_path(), workbook()));
    const std::string said = "Erreur : Impossible d'accéder au fichier Excel. Est-il ouvert ?\n" +
                             ka_test::sticky_folder_advice(workbook(), "root");

    // The child has its own memory, so its reply and waits cannot be read here afterwards. It does
    // the comparing itself and hands back only a status, 0 for true; the reply goes to stderr to
    // explain a failure.
    const int status =
        ka_test::in_child_process(ka_test::kOtherUser, workbook().parent_path(), true, [&] {
            const std::string reply = plan("Bilan").first;
            std::cerr << reply << std::endl;
            return reply == said && wait.waits().empty();
        });

    if (status == ka_test::kCannotReach) {
        GTEST_SKIP() << "another user cannot reach " << workbook().parent_path();
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(workbook()), before);
}

// A lock that cannot be taken (here a link planted at its name) is no reason to write without
// it: the task is refused, the reply names the lock file and why, and the workbook stays as it was.
TEST_F(PlannedTasks, AWorkbookWhoseLockCannotBeTakenIsNotTouched)
{
    save_workbook({{6, done_task("Saisie")}});
    const std::string before = read_bytes(workbook());
    const fs::path lock = workbook().parent_path() / ".to-do-list.xlsx.lock";
    // The target is relative and does not exist: following the link would create "elsewhere"
    // beside the workbook, which the last check rules out.
    fs::create_symlink("elsewhere", lock);

    const auto [reply, printed] = plan("Bilan");

    // The text in brackets is the system's message for ELOOP, the error open gives for a link it
    // was told not to follow; there is no chain of links here.
    EXPECT_EQ(reply, "Erreur : le verrou '" + core::rewrite_lock_file(workbook()).string() +
                         "' du fichier ne peut pas être pris (Too many levels of symbolic links) "
                         "; la tâche n'a pas été ajoutée.");
    EXPECT_TRUE(wait.waits().empty());
    EXPECT_EQ(read_bytes(workbook()), before);
    EXPECT_TRUE(fs::is_symlink(lock));
    EXPECT_FALSE(fs::exists(workbook().parent_path() / "elsewhere"));
}

TEST_F(PlannedTasks, AFailedProcessingStillSaysTheTaskWasAdded)
{
    // A merged range inside the task block: the processor refuses to
    // rewrite the block, after the task has been saved.
    save_workbook({{6, done_task("Saisie")}});
    {
        // Merging is not part of the editing layer: take the sheet from openpyxl.
        QProcess merge;
        merge.start("/usr/bin/python3",
                    {"-c",
                     "import openpyxl, sys; wb = openpyxl.load_workbook(sys.argv[1]); "
                     "wb['daily-bot'].merge_cells('G6:H6'); wb.save(sys.argv[1])",
                     QString::fromStdString(workbook().string())});
        ASSERT_TRUE(merge.waitForFinished(60000));
        ASSERT_EQ(merge.exitCode(), 0) << merge.readAllStandardError().toStdString();
    }
    const auto [reply, printed] = plan("Bilan");
    EXPECT_EQ(reply, "Tâche planifiée 'Bilan' (Priorité 2) ajoutée, mais la mise en forme du "
                     "fichier a échoué : le fichier a été laissé tel quel (voir le journal).");
    const auto rows = rows_named("Bilan");
    ASSERT_EQ(rows.size(), 1u);
    // Column G is filled by the processor, not by the step that adds the task, so its absence
    // shows that the saved row was never processed.
    EXPECT_FALSE(rows[0].contains("G")) << "the processor must not have run";
}

TEST_F(PlannedTasks, TheWindowsDialogsComeFirstAndWithoutAnyThePreparationFails)
{
    save_workbook({});
    ScriptedDialogs window;
    window.answer = 1;
    // The window passed in wins over the dialogs set in the constructor, so only window records a
    // question.
    EXPECT_EQ(plan("Bilan", &window).first,
              "Tâche planifiée 'Bilan' (Priorité 1) ajoutée avec succès.");
    EXPECT_EQ(window.asked.size(), 1u);
    EXPECT_TRUE(dialogs.asked.empty());

    window.fails = true;
    const auto [reply, printed] = plan("Autre", &window);
    EXPECT_EQ(reply, "Une erreur inattendue est survenue lors de la préparation : the dialog "
                     "cannot be shown");
    EXPECT_NE(printed.find("--- ERREUR INATTENDUE (préparation) ---"), std::string::npos);

    // A second fixture, with its own working folder, that gets neither set_dialogs nor a window,
    // so there is nothing to ask with.
    OperationsFixture bare;
    bare.make();
    operations_test::make_dir(bare.working_dir() / "todofiles");
    todo_book({}).save(bare.working_dir() / "todofiles" / "to-do-list.xlsx");
    EXPECT_EQ(bare.ops().new_planned_task("Bilan"),
              "Une erreur inattendue est survenue lors de la préparation : no window is "
              "available to ask for the priority");
    // Looks in the first fixture's workbook, where the failed question must have left no row
    // behind.
    EXPECT_TRUE(rows_named("Autre").empty());
}

} // namespace
