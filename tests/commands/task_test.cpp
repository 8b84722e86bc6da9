/*
 * Checks the replies, printed notices and recorded duration of a timed task, using a clock the
 * tests move by hand and a stream they read back. Starting a task makes it current and prints its
 * time; ending it prints a notice, returns the duration and leaves no current task. The last test
 * uses tasks::Task directly, to end a task that was not started.
 */
#include "commands/task.h"

#include "core/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <sstream>

namespace commands_test {
namespace {

using namespace std::chrono_literals;

// The clock and the stream are declared before the timer because it is built from them.
class TypedTaskTest : public ::testing::Test {
protected:
    core::FakeClock clock{QDateTime(QDate(2026, 2, 7), QTime(10, 0))};
    std::ostringstream out;
    commands::TypedTaskTimer timer{clock, out};
};

TEST_F(TypedTaskTest, RepliesAndNoticesFollowTheTaskFromStartToEnd)
{
    struct Case {
        std::chrono::milliseconds length;
        std::string reply;
    };
    // The cases share one clock, so times add up from row to row. 12 min 36 s is 756 s, or 12.60
    // minutes; 250 ms is about 0.004 minutes and rounds to 0.00.
    const std::vector<Case> cases = {
        {12min + 36s, "Task 'Lettrage' ended. Duration: 12.60 minutes."},
        {250ms, "Task 'Lettrage' ended. Duration: 0.00 minutes."}, // shown, though tiny
        {0ms, "Task 'Lettrage' ended. Duration:  minutes."},       // exactly zero is left out
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timer.start("Lettrage"), "Task 'Lettrage' started.");
        // Stops the test here on a null pointer, which the next line would dereference.
        ASSERT_NE(timer.current_task(), nullptr);
        EXPECT_EQ(timer.current_task()->date, "07/02/2026");
        clock.advance(c.length);
        EXPECT_EQ(timer.end(), c.reply);
        EXPECT_EQ(timer.current_task(), nullptr);
        EXPECT_EQ(timer.end(), "No task is currently running.");
    }
    // A zero duration is blank in the reply but printed as 0.00 in the notice. Ending with no task
    // running prints nothing.
    EXPECT_EQ(out.str(), "Task 'Lettrage' started at 10:00:00.\n"
                         "Task 'Lettrage' ended at 10:12:36 with a duration of 12.60 minutes.\n"
                         "Task 'Lettrage' started at 10:12:36.\n"
                         "Task 'Lettrage' ended at 10:12:36 with a duration of 0.00 minutes.\n"
                         "Task 'Lettrage' started at 10:12:36.\n"
                         "Task 'Lettrage' ended at 10:12:36 with a duration of 0.00 minutes.\n");
}

TEST_F(TypedTaskTest, SettingTheClockBackDuringATaskKeepsItsTrueLength)
{
    timer.start("Clôture");
    clock.advance(10min);
    // The wall clock goes from 10:10 to 09:10, while the duration still counts the ten minutes
    // advanced.
    clock.set(clock.now().addSecs(-3600)); // the system clock set back one hour
    EXPECT_EQ(timer.end(), "Task 'Clôture' ended. Duration: 10.00 minutes.");
    // The notices still tell the times the wall clock read.
    EXPECT_EQ(out.str(), "Task 'Clôture' started at 10:00:00.\n"
                         "Task 'Clôture' ended at 09:10:00 with a duration of 10.00 minutes.\n");
}

TEST_F(TypedTaskTest, ARunningTaskIsReplacedWithoutBeingEnded)
{
    timer.start("A");
    clock.advance(1min);
    timer.start("B");
    clock.advance(2min);
    // B is timed from its own start at 10:01, not from A's, and A gets no end notice.
    EXPECT_EQ(timer.end(), "Task 'B' ended. Duration: 2.00 minutes.");
    EXPECT_EQ(out.str(), "Task 'A' started at 10:00:00.\n"
                         "Task 'B' started at 10:01:00.\n"
                         "Task 'B' ended at 10:03:00 with a duration of 2.00 minutes.\n");
}

TEST(TypedTaskRecord, EndedWithoutStartSaysSoInFrenchAndHasNoDuration)
{
    core::FakeClock clock(QDateTime(QDate(2026, 2, 7), QTime(14, 30)));
    std::ostringstream out;
    tasks::Task task("t", clock, "", out, commands::NOT_STARTED_NOTICE);
    // The end time is still recorded, but without a start there is no duration, so its field is
    // empty text.
    task.end();
    EXPECT_FALSE(task.duration_minutes);
    EXPECT_EQ(task.to_dict()["FIN"], "14:30");
    EXPECT_EQ(task.to_dict()["DUREE (en minutes)"], "");
    EXPECT_EQ(out.str(), "La tâche n'a pas encore été démarrée.\n");
}

} // namespace
} // namespace commands_test
