#include "commands/task.h"
#include "core/clock.h"

#include <gtest/gtest.h>

#include <sstream>

namespace commands_test {
namespace {

core::Json row(const std::string& date, const std::string& start, const std::string& end,
               const std::string& name, const std::string& duration)
{
    core::Json r = core::Json::object();
    r["DATE"] = date;
    r["DÉBUT"] = start;
    r["FIN"] = end;
    r["TACHES"] = name;
    r["DUREE (en minutes)"] = duration;
    return r;
}

TEST(Task, NewRecordHasTodayAndNoTimes)
{
    core::FakeClock clock(QDateTime(QDate(2026, 2, 7), QTime(8, 5)));
    std::ostringstream out;
    const commands::Task task("Lettrage", clock, "", out);
    EXPECT_EQ(task.to_dict(), row("07/02/2026", "", "", "Lettrage", ""));
    EXPECT_EQ(
        task.to_dict().dump(),
        R"json({"DATE":"07/02/2026","DÉBUT":"","FIN":"","TACHES":"Lettrage","DUREE (en minutes)":""})json");
    EXPECT_EQ(commands::Task("x", clock, "31/12/2025", out).date, "31/12/2025");
}

TEST(Task, RunPastMidnightKeepsTheStartDayAndTheTrueLength)
{
    core::FakeClock clock(QDateTime(QDate(2026, 2, 7), QTime(23, 58)));
    std::ostringstream out;
    commands::Task task("Clôture", clock, "", out);
    task.start();
    clock.advance(std::chrono::minutes(5));
    task.end();
    ASSERT_TRUE(task.duration_minutes);
    EXPECT_DOUBLE_EQ(*task.duration_minutes, 5.0);
    EXPECT_EQ(task.to_dict(), row("07/02/2026", "23:58", "00:03", "Clôture", "5.00"));
    EXPECT_EQ(out.str(), "Task 'Clôture' started at 23:58:00.\n"
                         "Task 'Clôture' ended at 00:03:00 with a duration of 5.00 minutes.\n");
}

TEST(Task, FractionsOfASecondCountAndTinyDurationsShowAsZero)
{
    core::FakeClock clock(QDateTime(QDate(2026, 2, 7), QTime(10, 0)));
    std::ostringstream out;
    commands::Task task("t", clock, "", out);
    task.start();
    clock.advance(std::chrono::milliseconds(250));
    task.end();
    EXPECT_DOUBLE_EQ(*task.duration_minutes, 0.25 / 60);
    EXPECT_EQ(task.to_dict()["DUREE (en minutes)"], "0.00");
}

TEST(Task, EndWithoutStartSaysSoAndLeavesTheDurationEmpty)
{
    core::FakeClock clock(QDateTime(QDate(2026, 2, 7), QTime(14, 30)));
    std::ostringstream out;
    commands::Task task("t", clock, "", out);
    task.end();
    EXPECT_FALSE(task.duration_minutes);
    EXPECT_EQ(task.to_dict(), row("07/02/2026", "", "14:30", "t", ""));
    EXPECT_EQ(out.str(), "La tâche n'a pas encore été démarrée.\n");
}

TEST(Task, EndingAgainRecomputesFromTheStart)
{
    core::FakeClock clock(QDateTime(QDate(2026, 2, 7), QTime(9, 0)));
    std::ostringstream out;
    commands::Task task("t", clock, "", out);
    task.start();
    clock.advance(std::chrono::minutes(3));
    task.end();
    clock.advance(std::chrono::seconds(90));
    task.end();
    EXPECT_EQ(task.to_dict()["DUREE (en minutes)"], "4.50");
}

} // namespace
} // namespace commands_test
