/*
 * Checks how a task record turns clock readings into a time-log row and console notices. The
 * fixture hands each task a fake clock and a string stream; a test starts the task, advances the
 * clock, ends it, then reads the row from to_dict. Times of day follow the wall clock, while the
 * duration follows elapsed time and survives a wall clock set back. The last test checks the
 * minute formatting without the fixture.
 */
#include "support/fake_clock.h"
#include "tasks/task.h"

#include "core/clock.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;

// The literal is split because B is a hex digit: unsplit, the compiler would read \x89B as one
// escape.
const std::string kStart = "D\xC3\x89"
                           "BUT"; // with a capital E acute
const std::string kDuration = "DUREE (en minutes)";

class TaskTest : public ::testing::Test {
protected:
    tasks::Task make(std::string name = "Payroll", std::string date = {})
    {
        return tasks::Task(std::move(name), clock_, std::move(date), out_);
    }

    // One second before the hour, so cutting and rounding differ: 09:59:59 must show as 09:59, not
    // 10:00.
    core::FakeClock clock_{QDateTime(QDate(2026, 3, 9), QTime(9, 59, 59))};
    std::ostringstream out_;
};

TEST_F(TaskTest, ARecordNeitherStartedNorEndedHasItsDayAndNameOnly)
{
    const tasks::Task task = make();
    const tasks::TimeLogRow row = task.to_dict();
    const tasks::TimeLogRow expected = tasks::TimeLogRow::parse(
        R"j({"DATE": "09/03/2026", "D\u00c9BUT": "", "FIN": "", "TACHES": "Payroll",
            "DUREE (en minutes)": ""})j");
    EXPECT_EQ(row, expected);
    // The keys in the order the time log's columns are read.
    std::vector<std::string> keys;
    for (const auto& item : row.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"DATE", kStart, "FIN", "TACHES", kDuration}));
    EXPECT_EQ(out_.str(), "");
}

TEST_F(TaskTest, EndWithoutStartTakesTheEndTimeOnlyAndPrintsNothing)
{
    tasks::Task task = make();
    task.end();
    const tasks::TimeLogRow row = task.to_dict();
    EXPECT_EQ(row["FIN"], "09:59");
    EXPECT_EQ(row[kStart], "");
    EXPECT_EQ(row[kDuration], "");
    // No start leaves the optional empty; a zero would mean a task that really lasted no time.
    EXPECT_FALSE(task.duration_minutes.has_value());
    EXPECT_EQ(out_.str(), "");
}

TEST_F(TaskTest, TimesAreCutToTheMinuteAndTheDurationKeepsItsFractions)
{
    struct Case {
        std::chrono::milliseconds length;
        std::string end, duration;
        double minutes;
    };
    // For 90.4 s the end is 10:01:29.4, cut to 10:01, and 1.50666... minutes prints as 1.51 while
    // the field keeps the fraction. 100 h ends four days later at 13:59:59, which only the
    // duration reveals.
    const std::vector<Case> cases = {
        {30s, "10:00", "0.50", 0.5},
        {0ms, "09:59", "0.00", 0.0}, // zero is a duration, not a missing one
        {90400ms, "10:01", "1.51", 90.4 / 60.0},
        {12min + 21s, "10:12", "12.35", 12.35},
        {100h, "13:59", "6000.00", 6000.0},
    };
    for (const Case& c : cases) {
        // Advances add up on the shared clock, so each case sets it back first.
        clock_.set(QDateTime(QDate(2026, 3, 9), QTime(9, 59, 59)));
        tasks::Task task = make();
        task.start();
        clock_.advance(c.length);
        task.end();
        const tasks::TimeLogRow row = task.to_dict();
        EXPECT_EQ(row[kStart], "09:59") << c.duration;
        EXPECT_EQ(row["FIN"], c.end) << c.duration;
        EXPECT_EQ(row[kDuration], c.duration);
        ASSERT_TRUE(task.duration_minutes.has_value());
        EXPECT_DOUBLE_EQ(*task.duration_minutes, c.minutes);
    }
}

TEST_F(TaskTest, StartAndEndNoticesAreWrittenWithSecondsAndTwoDecimals)
{
    tasks::Task task = make("Bank reconciliation");
    task.start();
    clock_.advance(90400ms);
    task.end();
    EXPECT_EQ(out_.str(), "Task 'Bank reconciliation' started at 09:59:59.\n"
                          "Task 'Bank reconciliation' ended at 10:01:29 with a duration of 1.51 "
                          "minutes.\n");
}

TEST_F(TaskTest, ATaskOverMidnightKeepsItsDay)
{
    clock_.set(QDateTime(QDate(2026, 3, 9), QTime(23, 50)));
    tasks::Task task = make();
    task.start();
    // The end falls on the next day; subtracting the times of day would give -1410 minutes instead
    // of 30.
    clock_.advance(30min);
    task.end();
    const tasks::TimeLogRow row = task.to_dict();
    EXPECT_EQ(row["DATE"], "09/03/2026");
    EXPECT_EQ(row[kStart], "23:50");
    EXPECT_EQ(row["FIN"], "00:20");
    EXPECT_EQ(row[kDuration], "30.00");
}

TEST_F(TaskTest, AGivenDayIsKeptAsWrittenAndAnEmptyOneIsToday)
{
    // A given day is not converted to the day/month/year form used for today.
    EXPECT_EQ(make("a", "2025-01-31").date, "2025-01-31");
    EXPECT_EQ(make("a", "").date, "09/03/2026");
}

TEST_F(TaskTest, SettingTheSystemClockBackDoesNotChangeTheDuration)
{
    tasks::Task task = make();
    task.start();
    clock_.advance(10min);
    // The wall clock goes 09:59:59, 10:09:59, 09:09:59, 09:19:59. Its difference would be -40
    // minutes, but the two advances make 20.
    clock_.set(clock_.now().addSecs(-3600)); // the wall clock only
    clock_.advance(10min);
    task.end();
    const tasks::TimeLogRow row = task.to_dict();
    EXPECT_EQ(row[kDuration], "20.00");
    EXPECT_EQ(row[kStart], "09:59");
    EXPECT_EQ(row["FIN"], "09:19"); // the end as the wall clock read it
}

TEST_F(TaskTest, AStartedRecordStartedAgainCountsFromTheNewStart)
{
    tasks::Task task = make();
    task.start();
    clock_.advance(5min);
    task.start();
    clock_.advance(2min);
    task.end();
    EXPECT_EQ(task.to_dict()[kDuration], "2.00");
    EXPECT_EQ(task.to_dict()[kStart], "10:04");
    // Ending again recomputes from the same start.
    clock_.advance(1min);
    task.end();
    EXPECT_EQ(task.to_dict()[kDuration], "3.00");
}

TEST(FormatMinutes, TwoDecimalsCorrectlyRoundedWithAPoint)
{
    // 0.125 is an exact tie and goes to the even digit, 0.12. 2.675 is stored slightly below its
    // decimal value and 12.345 slightly above, hence 2.67 and 12.35.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.00"},     {1.5, "1.50"},  {0.125, "0.12"},   {2.675, "2.67"},
        {12.345, "12.35"}, {1e-9, "0.00"}, {-40.0, "-40.00"}, {123456.789, "123456.79"},
    };
    for (const auto& [minutes, text] : cases) {
        EXPECT_EQ(tasks::format_minutes(minutes), text) << minutes;
    }
}

} // namespace
