#include "task_panel_fixture.h"

#include "core/file_lock.h"
#include "core/logging.h"
#include "tasks/idle_reminders.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

using namespace gui_test;
using namespace std::chrono_literals;
using Answer = gui::TaskDialogs::TargetAnswer;

namespace {

const std::string kHourglass = "\xE2\x8F\xB3 ";
const std::string kCheck = "\xE2\x9C\x85 ";
const std::string kThinking = "\xF0\x9F\xA4\x94 ";

class TaskPanelTest : public TaskPanelFixture {
protected:
    // How many idle reminders the pane got since the lines were last taken.
    std::size_t reminders() const
    {
        return static_cast<std::size_t>(
            std::count_if(lines_.begin(), lines_.end(), [](const Line& line) {
                return line.text.rfind(kThinking, 0) == 0 && line.tag == "alert_down";
            }));
    }

    std::filesystem::path pending_file() const { return tasks::pending_rows_file(workbook()); }

    // Runs `call` while another copy holds the lock that guards `guarded`. A key typed into the
    // input line meanwhile reaches the event loop; once it shows, `meanwhile` runs and the lock
    // is let go of, so that a wait which lets the loop run ends there. What the line showed
    // then; none when the loop never turned during the call.
    std::optional<QString> typed_while_waiting(const std::filesystem::path& guarded,
                                               const std::function<void()>& call,
                                               const std::function<void()>& meanwhile = {})
    {
        std::filesystem::create_directories(workbook().parent_path());
        std::optional<core::FileLock> other = core::lock_for_rewrite(guarded, 0ms);
        EXPECT_TRUE(other->held());
        input_.clear();
        QCoreApplication::postEvent(&input_, new QKeyEvent(QEvent::KeyPress, Qt::Key_X,
                                                           Qt::NoModifier, QStringLiteral("x")));
        std::optional<QString> shown;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (input_.text().isEmpty()) {
                return;
            }
            turn.stop();
            shown = input_.text();
            if (meanwhile) {
                meanwhile();
            }
            other.reset();
        });
        turn.start(0);
        call();
        return shown;
    }
};

TEST_F(TaskPanelTest, BuildingArmsTheTimersWithoutTouchingTheFrame)
{
    make();
    EXPECT_EQ(label_updates_, 0);
    EXPECT_EQ(button_, "(untouched)");
    EXPECT_TRUE(std::filesystem::is_directory(home() / "todofiles"));
    EXPECT_TRUE(panel_->idle_check_pending());
    EXPECT_EQ(panel_->check_interval_ms(), 9000000);
    EXPECT_EQ(panel_->excel_file_path(), workbook());
    EXPECT_EQ(timers_.pending(), 2u); // the idle check and the next periodic pass
    EXPECT_TRUE(lines_.empty());
}

TEST_F(TaskPanelTest, AStartWithoutTargetShowsTheNameCountingUpUntilTheButtonEndsIt)
{
    make();
    input_.setText("  Payroll  ");
    dialogs_.durations.push_back(0.0);
    dialogs_.while_open = [this] {
        // The name is taken and the line emptied before the dialog shows.
        EXPECT_EQ(input_.text(), "");
    };
    panel_->toggle_task();
    EXPECT_EQ(dialogs_.asked, (std::vector<std::string>{"duration Payroll"}));
    EXPECT_EQ(take_lines(), (std::vector<Line>{{"Task 'Payroll' started. \n", "system"}}));
    EXPECT_EQ(label_, kHourglass + "Payroll (00:00:00)");
    EXPECT_EQ(button_, "End Task");
    EXPECT_FALSE(panel_->target_timer_pending());
    EXPECT_FALSE(panel_->idle_check_pending());

    pass(1h + 2min + 3s);
    EXPECT_EQ(label_, kHourglass + "Payroll (01:02:03)");
    pass(20s);
    panel_->toggle_task();
    EXPECT_EQ(take_lines(), (std::vector<Line>{{kCheck + "Task 'Payroll' finished. Duration: "
                                                         "62.38 min\n",
                                                "alert_up"}}));
    EXPECT_EQ(label_, kCheck + "Payroll (62.38 min)");
    EXPECT_EQ(button_, "Start Task");
    ASSERT_EQ(panel_->task_buffer().size(), 1u);
    EXPECT_EQ(panel_->task_buffer()[0], tasks::TimeLogRow::parse(R"j(
        {"DATE": "09/03/2026", "D\u00c9BUT": "09:00", "FIN": "10:02", "TACHES": "Payroll",
         "DUREE (en minutes)": "62.38"})j"));
    EXPECT_FALSE(panel_->current_task().has_value());
    EXPECT_TRUE(panel_->idle_check_pending());
    // Nothing ticks once the task is over, and no question ever came.
    const std::string label = label_;
    pass(3h);
    EXPECT_EQ(label_, label);
    EXPECT_EQ(dialogs_.asked.size(), 1u);
}

TEST_F(TaskPanelTest, BlankInputOrAClosedDialogStartsNothing)
{
    make();
    input_.setText("   ");
    panel_->toggle_task();
    EXPECT_EQ(take_lines(),
              (std::vector<Line>{{"Please enter a task name in the input field before starting.\n",
                                  "alert_down"}}));
    EXPECT_TRUE(dialogs_.asked.empty());
    EXPECT_EQ(input_.text(), "   "); // kept for the user to fix

    start("Audit", std::nullopt);
    EXPECT_TRUE(take_lines().empty());
    EXPECT_FALSE(panel_->current_task().has_value());
    EXPECT_EQ(input_.text(), ""); // the typed name is gone
    EXPECT_EQ(button_, "(untouched)");
}

TEST_F(TaskPanelTest, ATargetAsksAtItsTimeAndEachAnswerLeadsOn)
{
    struct Case {
        std::string name;
        Answer answer;
        std::vector<Line> after_answer;
        bool still_running;
    };
    const std::vector<Case> cases = {
        {"finished",
         Answer::Finished,
         {{kCheck + "Task 'VAT' finished. Duration: 1.50 min\n", "alert_up"}},
         false},
        {"dismissed", Answer::Dismissed, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        pass(1s); // the question comes between two periodic passes
        start("VAT", 1.5);
        EXPECT_EQ(take_lines(), (std::vector<Line>{
                                    {"Task 'VAT' started. \n", "system"},
                                    {"Target duration set to 1.50 minutes.\n", "system"},
                                    {"Timer set for 1.50 more minutes...\n", "system"},
                                }));
        EXPECT_TRUE(panel_->target_timer_pending());
        dialogs_.targets.push_back(c.answer);
        pass(89999ms);
        EXPECT_EQ(dialogs_.asked.size(), 1u);
        dialogs_.while_open = [this] {
            // No target timer while the question is open.
            EXPECT_FALSE(panel_->target_timer_pending());
        };
        pass(1ms);
        ASSERT_EQ(dialogs_.asked.size(), 2u);
        EXPECT_EQ(dialogs_.asked[1], "reached VAT");
        EXPECT_EQ(take_lines(), c.after_answer);
        EXPECT_EQ(panel_->current_task().has_value(), c.still_running);
        EXPECT_FALSE(panel_->target_timer_pending());
        // A dismissed question is not asked again; the button still ends the task.
        pass(1h);
        EXPECT_EQ(dialogs_.asked.size(), 2u);
        if (c.still_running) {
            panel_->toggle_task();
            EXPECT_EQ(take_lines(),
                      (std::vector<Line>{
                          {kCheck + "Task 'VAT' finished. Duration: 61.50 min\n", "alert_up"}}));
        }
        dialogs_.asked.clear();
        take_lines();
        panel_.reset();
    }
}

TEST_F(TaskPanelTest, MoreTimeCountsFromTheAnswerAndTheElapsedDisplayTicksMeanwhile)
{
    make();
    start("Payroll", 30.0);
    take_lines();
    dialogs_.targets.push_back(Answer::MoreTime);
    dialogs_.more_times.push_back(10.0);
    dialogs_.while_open = [this] {
        // The target question stays open two minutes; then the more-time
        // one opens and stays five seconds.
        pass(2min);
        EXPECT_EQ(label_, kHourglass + "Payroll (00:32:00)");
        dialogs_.while_open = [this] { pass(5s); };
    };
    pass(30min);
    EXPECT_EQ(dialogs_.asked,
              (std::vector<std::string>{"duration Payroll", "reached Payroll", "more time"}));
    EXPECT_EQ(take_lines(),
              (std::vector<Line>{{"Timer set for 10.00 more minutes...\n", "system"}}));
    // Asked again 10 minutes after the submit, not after the first target.
    dialogs_.targets.push_back(Answer::Dismissed);
    const std::int64_t submitted = timers_.now_ms();
    ASSERT_TRUE(timers_.run_until([this] { return dialogs_.asked.size() == 4; }, 1h));
    EXPECT_EQ(timers_.now_ms() - submitted, 600000);
}

TEST_F(TaskPanelTest, ClosingTheMoreTimeDialogLeavesTheTaskRunningWithoutTarget)
{
    make();
    start("Payroll", 1.0);
    dialogs_.targets.push_back(Answer::MoreTime);
    dialogs_.more_times.push_back(std::nullopt);
    pass(1min);
    EXPECT_EQ(dialogs_.asked.back(), "more time");
    EXPECT_TRUE(panel_->current_task().has_value());
    EXPECT_FALSE(panel_->target_timer_pending());
}

TEST_F(TaskPanelTest, GuardsWhenCalledInTheWrongState)
{
    make();
    start("First");
    take_lines();
    panel_->start_task_internal("Second", 0);
    EXPECT_EQ(panel_->current_task()->name, "First");
    panel_->run_fixed_duration_timer(0); // no target, no line
    EXPECT_FALSE(panel_->target_timer_pending());
    EXPECT_EQ(take_lines(), (std::vector<Line>{{"Cannot start: another task is already running.\n",
                                                "alert_down"}}));
    panel_->end_task();
    take_lines();
    panel_->ask_if_task_finished(); // a late target timer with no task asks nothing
    EXPECT_EQ(dialogs_.asked.size(), 1u);
}

TEST_F(TaskPanelTest, TheGuardLinesForNoTask)
{
    make();
    panel_->end_task();
    panel_->ask_more_time();
    EXPECT_EQ(take_lines(), (std::vector<Line>{
                                {"Attempted to end task, but no task was running.\n", "system"},
                                {"Cannot add time: No task is currently running.\n", "alert_down"},
                            }));
    EXPECT_TRUE(dialogs_.asked.empty());
}

TEST_F(TaskPanelTest, ATargetTooShortForAMillisecondAsksAtOnce)
{
    make();
    start("Quick", 1e-7);
    dialogs_.targets.push_back(Answer::Dismissed);
    pass(0ms);
    EXPECT_EQ(dialogs_.asked.back(), "reached Quick");
}

TEST_F(TaskPanelTest, TheElapsedDisplayFollowsTheMonotonicClockAndTheLogTheWallClock)
{
    make();
    start("Long");
    pass(100h);
    EXPECT_EQ(label_, kHourglass + "Long (100:00:00)");

    panel_.reset();
    make();
    start("Shifted");
    pass(10min);
    clock_.shift_wall(-1h); // the system clock is set back
    pass(10min);
    EXPECT_EQ(label_, kHourglass + "Shifted (00:20:00)");
    panel_->toggle_task();
    const tasks::TimeLogRow& row = panel_->task_buffer().back();
    EXPECT_EQ(row["DUREE (en minutes)"], "20.00");
    EXPECT_EQ(row["D\xC3\x89"
                  "BUT"],
              "13:00"); // 100 h after 09:00 on the 9th
    EXPECT_EQ(row["FIN"], "12:20");
    EXPECT_EQ(row["DATE"], "13/03/2026");
}

TEST_F(TaskPanelTest, TwoTasksEndedInOneWindowAreSavedInOnePassInTheirOrder)
{
    make();
    pass(1s);
    start("First");
    pass(2s);
    panel_->toggle_task();
    start("Second");
    pass(3s);
    panel_->toggle_task();
    take_lines();
    EXPECT_TRUE(writer_.calls.empty()); // never at the moment a task ends
    pass(9s);                           // the pass at 15 s
    EXPECT_EQ(take_lines(), (std::vector<Line>{
                                {"Saving 2 task(s) to Excel...\n", "system"},
                                {"saved\n", "writer"},
                                {"saved\n", "writer"},
                            }));
    EXPECT_EQ(writer_.names(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(writer_.files, (std::vector<std::filesystem::path>{workbook(), workbook()}));
    EXPECT_TRUE(panel_->task_buffer().empty());
    EXPECT_FALSE(std::filesystem::exists(panel_->pending_file()));
    pass(1min);
    EXPECT_EQ(writer_.calls.size(), 2u);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(TaskPanelTest, AKeptRowStaysInOrderAndIsWrittenAtTheNextPass)
{
    make();
    start("First");
    panel_->toggle_task();
    start("Second");
    panel_->toggle_task();
    take_lines();
    writer_.outcomes = {tasks::WriteOutcome::Kept, tasks::WriteOutcome::Kept};
    pass(15s);
    // The workbook refused: the second row is not tried behind the first,
    // and hears that it is queued.
    EXPECT_EQ(take_lines(),
              (std::vector<Line>{{"Saving 2 task(s) to Excel...\n", "system"},
                                 {"kept\n", "writer"},
                                 {"\xE2\x9A\xA0\xEF\xB8\x8F Task 'Second' is queued behind "
                                  "'First' and will be saved at the next pass.\n",
                                  "alert_down"}}));
    EXPECT_EQ(writer_.names(), (std::vector<std::string>{"First"}));
    ASSERT_EQ(panel_->task_buffer().size(), 2u);
    EXPECT_EQ(pending_rows(), panel_->task_buffer());
    // Retrying only what the pane already heard about adds no saving line.
    pass(15s);
    EXPECT_EQ(take_lines(), (std::vector<Line>{{"kept\n", "writer"}}));

    start("Third");
    panel_->toggle_task();
    take_lines();
    // The pause before the next try has doubled: the pass at 45 s only tells
    // that the new task is queued.
    pass(15s);
    EXPECT_EQ(take_lines(), (std::vector<Line>{{"\xE2\x9A\xA0\xEF\xB8\x8F Task 'Third' is queued "
                                                "behind 'First' and will be saved at the next "
                                                "pass.\n",
                                                "alert_down"}}));
    EXPECT_EQ(writer_.names().size(), 2u);
    pass(15s);
    EXPECT_EQ(take_lines().front(), (Line{"Saving 3 task(s) to Excel...\n", "system"}));
    EXPECT_EQ(writer_.names(),
              (std::vector<std::string>{"First", "First", "First", "Second", "Third"}));
    EXPECT_TRUE(panel_->task_buffer().empty());
    EXPECT_FALSE(std::filesystem::exists(panel_->pending_file()));
}

TEST_F(TaskPanelTest, AWriterThatThrowsKeepsTheRowAndTheNextRowsAreStillWritten)
{
    make();
    start("Broken");
    panel_->toggle_task();
    start("Fine");
    panel_->toggle_task();
    take_lines();
    writer_.outcomes = {std::nullopt};
    std::vector<std::string> log;
    core::logging::set_sink([&log](std::string_view line) { log.emplace_back(line); });
    pass(15s);
    core::logging::set_sink({});
    EXPECT_EQ(take_lines(),
              (std::vector<Line>{
                  {"Saving 2 task(s) to Excel...\n", "system"},
                  {"\xE2\x9D\x8C Error saving task 'Broken'. Check logs. The task is kept for the "
                   "next save.\n",
                   "alert_down"},
                  {"saved\n", "writer"},
              }));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("ERROR - Failed to save task 'Broken' during periodic save. Error: the "
                          "writer broke"),
              std::string::npos);
    ASSERT_EQ(panel_->task_buffer().size(), 1u);
    EXPECT_EQ(panel_->task_buffer()[0]["TACHES"], "Broken");
    pass(15s);
    EXPECT_EQ(writer_.names(), (std::vector<std::string>{"Broken", "Fine", "Broken"}));
    EXPECT_TRUE(panel_->task_buffer().empty());
}

TEST_F(TaskPanelTest, AnEndedRowIsInThePendingFileUntilSavedAndAStartWritesWhatItFinds)
{
    make();
    start("Before the crash");
    pass(90s);
    panel_->toggle_task();
    const std::vector<tasks::TimeLogRow> buffered = panel_->task_buffer();
    EXPECT_EQ(pending_rows(), buffered);
    // The process dies before the next pass.
    panel_.reset();
    take_lines();
    EXPECT_TRUE(writer_.calls.empty());

    make(); // the next start writes the row at once
    EXPECT_EQ(writer_.calls, buffered);
    EXPECT_EQ(take_lines().front(), (Line{"Saving 1 task(s) to Excel...\n", "system"}));
    EXPECT_TRUE(panel_->task_buffer().empty());
    EXPECT_FALSE(std::filesystem::exists(panel_->pending_file()));
}

TEST_F(TaskPanelTest, RowsThatCannotBeWrittenAtStartStayPendingAndStrangeRowsAreDropped)
{
    const auto row = tasks::TimeLogRow::parse(R"j(
        {"DATE": "08/03/2026", "D\u00c9BUT": "17:00", "FIN": "17:30", "TACHES": "Yesterday",
         "DUREE (en minutes)": "30.00"})j");
    // Rows the writer would refuse at every pass, the first one ahead of the
    // good row, where it would hold it back for good.
    const auto strange = [](const char* text) { return tasks::TimeLogRow::parse(text); };
    ASSERT_TRUE(tasks::PendingRows(tasks::pending_rows_file(workbook()))
                    .merge({strange(R"({"TACHES": "No day", "D\u00c9BUT": "17:00"})"), row,
                            strange(R"({"DATE": "x"})"),
                            strange(R"({"TACHES": "No start", "DATE": "08/03/2026"})"),
                            strange(R"({"TACHES": "Blank day", "DATE": null, "D\u00c9BUT": "9"})")},
                           {}));
    writer_.outcomes = {tasks::WriteOutcome::Kept};
    core::logging::set_sink([](std::string_view) {});
    make();
    core::logging::set_sink({});
    EXPECT_EQ(writer_.calls, (std::vector<tasks::TimeLogRow>{row}));
    EXPECT_EQ(panel_->task_buffer(), (std::vector<tasks::TimeLogRow>{row}));
    EXPECT_EQ(pending_rows(), (std::vector<tasks::TimeLogRow>{row}));
    // The window says what was recovered and where the rest is kept.
    std::filesystem::path original = tasks::pending_rows_file(workbook());
    original += ".damaged";
    EXPECT_TRUE(std::filesystem::exists(original));
    const std::vector<Line> lines = take_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines.front(),
        (Line{"⚠️ The pending time-log file was damaged: 1 row(s) recovered, 4 could not be "
              "read. The original is kept as '" +
                  original.string() + "'.\n",
              "alert_down"}));
}

// Another copy holding a lock the panel needs keeps the window alive: each wait runs the event
// loop, which shows the user's keys at once, and a lock let go of meanwhile serves the same call.
TEST_F(TaskPanelTest, AStartWaitingForThePendingFileRunsTheEventLoop)
{
    std::filesystem::create_directories(workbook().parent_path());
    ASSERT_TRUE(tasks::PendingRows(pending_file())
                    .merge({tasks::TimeLogRow::parse(
                               R"({"TACHES": "Yesterday",
                                                                  "DATE": "08/03/2026",
                                                                  "D\u00c9BUT": "17:00"})")},
                           {}));
    EXPECT_EQ(typed_while_waiting(pending_file(), [this] { make(); }), QStringLiteral("x"));
    // The rows left by the last run are loaded and written at once.
    EXPECT_EQ(writer_.names(), (std::vector<std::string>{"Yesterday"}));
    EXPECT_FALSE(std::filesystem::exists(pending_file()));
}

TEST_F(TaskPanelTest, AnEndedTaskWaitingForThePendingFileRunsTheEventLoop)
{
    make();
    start("Bilan");
    pass(90s);
    EXPECT_EQ(typed_while_waiting(pending_file(), [this] { panel_->toggle_task(); }),
              QStringLiteral("x"));
    EXPECT_EQ(pending_rows(), panel_->task_buffer());
    EXPECT_EQ(panel_->task_buffer().size(), 1u);
}

TEST_F(TaskPanelTest, APassAndTheCloseWaitingForTheWorkbookRunTheEventLoop)
{
    real_writer_ = true;
    make();
    start("Bilan");
    pass(90s);
    panel_->toggle_task();
    EXPECT_EQ(typed_while_waiting(workbook(), [this] { panel_->periodic_excel_save(); }),
              QStringLiteral("x"));
    EXPECT_TRUE(panel_->task_buffer().empty());

    start("Revue");
    pass(30s);
    bool closed = false;
    EXPECT_EQ(typed_while_waiting(workbook(), [&] { closed = panel_->save_before_close(); }),
              QStringLiteral("x"));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(panel_->task_buffer().empty());
    EXPECT_FALSE(std::filesystem::exists(pending_file()));
}

// During a wait the user may end a task or close the window: neither runs inside the call
// that waits. The row joins the queue and the pending file once the wait is over; the close
// is refused, to be asked again.
TEST_F(TaskPanelTest, WhatTheUserDoesDuringAWaitWaitsForIt)
{
    real_writer_ = true;
    make();
    start("Bilan");
    pass(90s);
    panel_->toggle_task();
    bool busy = false;
    bool closed = true;
    const auto shown = typed_while_waiting(
        workbook(), [this] { panel_->periodic_excel_save(); },
        [&] {
            busy = panel_->busy();
            start("Revue");
            pass(30s);
            panel_->toggle_task();
            closed = panel_->save_before_close();
        });
    EXPECT_EQ(shown, QStringLiteral("x"));
    EXPECT_TRUE(busy);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(panel_->current_task());
    EXPECT_FALSE(panel_->busy());
    ASSERT_EQ(panel_->task_buffer().size(), 1u);
    EXPECT_EQ(panel_->task_buffer().front().at("TACHES"), "Revue");
    EXPECT_EQ(pending_rows(), panel_->task_buffer());

    // The periodic timer still runs and writes the row.
    pass(15s);
    EXPECT_TRUE(panel_->task_buffer().empty());
    EXPECT_FALSE(std::filesystem::exists(pending_file()));
}

TEST_F(TaskPanelTest, ClosingWritesTheBufferedRowsAtOnceAndKeepsWhatFails)
{
    make();
    start("Late");
    pass(5s);
    panel_->toggle_task();
    take_lines();
    panel_->save_before_close();
    EXPECT_EQ(timers_.pending(), 0u); // nothing runs after the window
    EXPECT_EQ(writer_.names(), (std::vector<std::string>{"Late"}));
    EXPECT_EQ(take_lines().front(), (Line{"Saving 1 task(s) to Excel...\n", "system"}));
    EXPECT_TRUE(panel_->task_buffer().empty());
    panel_->save_before_close(); // nothing left: no line, no write
    EXPECT_TRUE(lines_.empty());

    start("Locked out");
    panel_->toggle_task();
    writer_.outcomes = {tasks::WriteOutcome::Kept};
    panel_->save_before_close();
    EXPECT_EQ(pending_rows().size(), 1u); // for the next start
}

TEST_F(TaskPanelTest, ClosingAsksFirstWhenEndedTasksExistOnlyInMemory)
{
    const std::string full = "writing: No space left on device";
    store_ = [&full](const std::vector<tasks::TimeLogRow>&, const std::vector<tasks::TimeLogRow>&,
                     std::vector<tasks::TimeLogRow>&, std::string& cause) {
        cause = full;
        return false;
    };
    make();
    start("Unsaved");
    pass(2min);
    panel_->toggle_task();
    // The pane says at once that the task exists only in memory.
    EXPECT_EQ(take_lines().back(),
              (Line{"\xE2\x9D\x8C Could not store the ended tasks in '" +
                        panel_->pending_file().string() + "' (" + full +
                        "): 1 task(s) exist only in memory and are lost if the program ends "
                        "before the workbook takes them.\n",
                    "alert_down"}));

    // The workbook refuses on close: the user is asked, and may stay.
    writer_.outcomes = {tasks::WriteOutcome::Kept, tasks::WriteOutcome::Kept};
    dialogs_.close_answers = {false, true};
    EXPECT_FALSE(panel_->save_before_close());
    EXPECT_EQ(dialogs_.asked.back(), "close with 1 unsaved (" + full + ")");
    EXPECT_EQ(panel_->task_buffer().size(), 1u);
    // The window stays, and so do the reminders and the writes.
    EXPECT_EQ(timers_.pending(), 2u);
    EXPECT_TRUE(panel_->idle_check_pending());

    EXPECT_TRUE(panel_->save_before_close()); // "Close anyway"
    EXPECT_EQ(dialogs_.asked.size(), 3u);
    EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(TaskPanelTest, ClosingEndsARunningTaskAndWritesItsRow)
{
    make();
    start("Still going");
    pass(90s);
    take_lines();
    panel_->save_before_close();
    EXPECT_FALSE(panel_->current_task().has_value());
    EXPECT_EQ(timers_.pending(), 0u);
    ASSERT_EQ(writer_.names(), (std::vector<std::string>{"Still going"}));
    const std::vector<Line> lines = take_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              (Line{kCheck + "Task 'Still going' finished. Duration: 1.50 min\n", "alert_up"}));
    EXPECT_TRUE(panel_->task_buffer().empty());
}

TEST_F(TaskPanelTest, RemindersComeEvery150MinutesOnlyWhileNoTaskRuns)
{
    const auto texts = tasks::idle_reminders();
    make();
    random_.push(7);
    pass(150min - 1ms);
    EXPECT_TRUE(lines_.empty());
    pass(1ms);
    EXPECT_EQ(take_lines(), (std::vector<Line>{{kThinking + texts[7] + "\n", "alert_down"}}));
    EXPECT_EQ(random_.draws(), 1u);
    pass(150min);
    EXPECT_EQ(take_lines(), (std::vector<Line>{{kThinking + texts[0] + "\n", "alert_down"}}));

    // A task from minute 100 to 130 of the next window: none at 150, one at 280.
    panel_.reset();
    const std::int64_t built = timers_.now_ms();
    make();
    pass(100min);
    start("Focus");
    pass(30min);
    panel_->toggle_task();
    take_lines();
    ASSERT_TRUE(timers_.run_until([this] { return reminders() == 1; }, 10h));
    EXPECT_EQ(timers_.now_ms() - built, 280 * 60 * 1000);
}

TEST_F(TaskPanelTest, AReminderMayComeBehindTheDurationDialogAndClosingItKeepsTheSchedule)
{
    make();
    input_.setText("Slow decision");
    dialogs_.durations.push_back(std::nullopt);
    dialogs_.while_open = [this] { pass(151min); };
    panel_->toggle_task();
    EXPECT_EQ(reminders(), 1u);
    take_lines();
    pass(149min - 1ms);
    EXPECT_EQ(reminders(), 0u);
    pass(1ms); // minute 300
    EXPECT_EQ(reminders(), 1u);
}

TEST_F(TaskPanelTest, SetCheckInterval)
{
    struct Case {
        std::string name;
        bool running;
        std::int64_t seconds;
        std::vector<Line> lines;
        std::int64_t interval_ms;
        std::string diagnostics;
    };
    const std::vector<Case> cases = {
        {"below the minimum",
         false,
         2,
         {{"Check interval adjusted to minimum: 5 seconds.\n", "system"},
          {"Idle check interval set to 5 seconds.\n", "system"},
          {"Idle checker restarted with new interval.\n", "system"}},
         5000,
         "Task check interval set to 5000 ms\n"},
        {"unchanged", false, 9000, {}, 9000000, ""},
        {"while a task runs",
         true,
         60,
         {{"Idle check interval set to 60 seconds.\n", "system"},
          {"New interval (60s) will be used when the current task ends.\n", "system"}},
         60000,
         "Task check interval set to 60000 ms\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        if (c.running) {
            start("Running");
        }
        take_lines();
        diagnostics_.str("");
        pass(1min);
        panel_->set_check_interval(c.seconds);
        EXPECT_EQ(take_lines(), c.lines);
        EXPECT_EQ(panel_->check_interval_ms(), c.interval_ms);
        EXPECT_EQ(diagnostics_.str(), c.diagnostics);
        if (c.running) {
            panel_->toggle_task();
            take_lines();
        }
        // The next reminder comes one interval after the change or the task's end,
        // or as first planned when nothing changed.
        const std::int64_t from = timers_.now_ms();
        ASSERT_TRUE(timers_.run_until([this] { return reminders() == 1; }, 10h));
        EXPECT_EQ(timers_.now_ms() - from, c.seconds == 9000 ? 149 * 60000 : c.interval_ms);
        take_lines();
        panel_.reset();
    }
}

} // namespace
