/*
 * Checks how number formats and stored numbers become typed values and text. Format codes and
 * built-in ids are sorted into plain numbers, dates and durations; serial day counts are then
 * turned into DateTime, TimeOfDay or Duration values, and some of these back into serials. The
 * last test prints cell values in Python's style. The tests share no state, just the `at` helper
 * that builds expected dates.
 */
#include "xlsx/number_format.h"
#include "xlsx/value.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace std::chrono;
using xlsx::NumberKind;

TEST(NumberFormat, KindOfCodes)
{
    // Square brackets have two roles here: around h or m they mean elapsed time and make a
    // Duration, while around a colour or locale they are skipped. The letters after a skipped
    // locale still count, as in the [$-F800] code.
    const std::pair<const char*, NumberKind> cases[] = {
        {"General", NumberKind::Plain},
        {"0", NumberKind::Plain},
        {"0.00", NumberKind::Plain},
        {"@", NumberKind::Plain},
        {"#,##0.00 \"days\"", NumberKind::Plain}, // letters inside quotes do not count
        {"[Red]0.00", NumberKind::Plain},         // nor colour names
        {"[$-40C]0.00", NumberKind::Plain},       // nor locales
        {"0\\h", NumberKind::Plain},              // nor escaped letters
        {"DD/MM/YYYY", NumberKind::DateTime},
        {"HH:MM", NumberKind::DateTime},
        {"yyyy-mm-dd h:mm:ss", NumberKind::DateTime},
        {"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", NumberKind::DateTime},
        {"[HH]:MM:SS", NumberKind::Duration},
        {"[h]:mm", NumberKind::Duration},
        {"[mm]:ss", NumberKind::Duration},
        {"0.00;[Red]hh:mm", NumberKind::Plain}, // only the first section counts
    };
    for (const auto& [code, kind] : cases)
        EXPECT_EQ(xlsx::number_kind(code), kind) << code;
}

TEST(NumberFormat, BuiltinIds)
{
    EXPECT_EQ(xlsx::builtin_format(14), "mm-dd-yy");
    EXPECT_EQ(xlsx::builtin_format(46), "[h]:mm:ss");
    // Custom formats are numbered from 164 on, so this id has no built-in code.
    EXPECT_FALSE(xlsx::builtin_format(164).has_value());
    EXPECT_EQ(xlsx::builtin_format_id("0.00"), 2);
    EXPECT_EQ(xlsx::builtin_format_id("@"), 49);
    // The reverse lookup goes by the code's text: a date format that is not in the built-in table
    // has no id, even though other date formats do.
    EXPECT_FALSE(xlsx::builtin_format_id("DD/MM/YYYY").has_value());
    // Id 46 is left out of this run of time formats because its bracketed hours make it a
    // Duration.
    for (int id : {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 47})
        EXPECT_EQ(xlsx::number_kind(*xlsx::builtin_format(id)), NumberKind::DateTime) << id;
    EXPECT_EQ(xlsx::number_kind(*xlsx::builtin_format(46)), NumberKind::Duration);
}

// Local calendar time with no time zone; months and days count from 1, and parts left out give
// midnight.
xlsx::DateTime at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return xlsx::DateTime{local_days{year{y} / m / d}} + hours{h} + minutes{mi} + seconds{s} +
           milliseconds{ms};
}

// The 1900 system counts a 29 February 1900 that never existed, as serial 60. Hence 59 is 28
// February and 61 is 1 March, one real day later but two serials on.
TEST(SerialDates, WindowsSystemWithItsLeapYearSlip)
{
    using xlsx::DateSystem;
    // The fraction is the part of a day: 14/24 + 5/1440 is 14:05, and 1500 of the day's 86,400,000
    // milliseconds are 1.5 seconds.
    const std::pair<double, xlsx::DateTime> cases[] = {
        {1.0, at(1900, 1, 1)},
        {59.0, at(1900, 2, 28)},
        {61.0, at(1900, 3, 1)},
        {45000.5, at(2023, 3, 15, 12)},
        {46004.0 + 14.0 / 24 + 5.0 / 1440, at(2025, 12, 13, 14, 5)},
        {45000.0 + 1.0 / 86400000 * 1500, at(2023, 3, 15, 0, 0, 1, 500)},
    };
    for (const auto& [serial, expected] : cases) {
        auto v = xlsx::serial_to_datetime(serial, DateSystem::Windows1900);
        // std::get throws on the wrong alternative, so the type is settled first.
        ASSERT_TRUE(v && std::holds_alternative<xlsx::DateTime>(*v)) << serial;
        EXPECT_EQ(std::get<xlsx::DateTime>(*v), expected) << serial;
        // Going back to a serial may differ by 1e-9 of a day, which is about 0.09 ms and so below
        // the millisecond that the cases use.
        EXPECT_NEAR(xlsx::to_serial(expected, DateSystem::Windows1900), serial, 1e-9) << serial;
    }
}

TEST(SerialDates, FractionsBelowOneDayAreTimesOfDay)
{
    // 0.375 of 24 hours is 9 hours; with no whole day in the serial there is no date to give.
    auto v = xlsx::serial_to_datetime(0.375, xlsx::DateSystem::Windows1900);
    ASSERT_TRUE(v && std::holds_alternative<xlsx::TimeOfDay>(*v));
    EXPECT_EQ(std::get<xlsx::TimeOfDay>(*v).since_midnight, hours{9});
    // A fraction that rounds up to a whole day is the first day, not 24:00.
    auto w = xlsx::serial_to_datetime(0.9999999999, xlsx::DateSystem::Windows1900);
    ASSERT_TRUE(w && std::holds_alternative<xlsx::DateTime>(*w));
    EXPECT_EQ(std::get<xlsx::DateTime>(*w), at(1900, 1, 1));
}

TEST(SerialDates, MacSystem)
{
    // The 1904 system starts at 0 for 1 January 1904, so serial 1 is the second of January.
    auto v = xlsx::serial_to_datetime(0.0 + 1, xlsx::DateSystem::Mac1904);
    ASSERT_TRUE(v && std::holds_alternative<xlsx::DateTime>(*v));
    EXPECT_EQ(std::get<xlsx::DateTime>(*v), at(1904, 1, 2));
    // The two systems lie 1462 days apart: the date that is 45000.5 in the 1900 system is 43538.5
    // here.
    EXPECT_DOUBLE_EQ(xlsx::to_serial(at(2023, 3, 15, 12), xlsx::DateSystem::Mac1904),
                     45000.5 - 1462);
}

TEST(SerialDates, OutOfRangeSerialsGiveNothing)
{
    // Ten million days reach more than 27,000 years ahead, and 700,000 days back from 1900 pass
    // the start of year 1.
    EXPECT_FALSE(xlsx::serial_to_datetime(1e7, xlsx::DateSystem::Windows1900).has_value());
    EXPECT_FALSE(xlsx::serial_to_datetime(-700000, xlsx::DateSystem::Windows1900).has_value());
}

TEST(SerialDurations, RoundedToTheMillisecond)
{
    EXPECT_EQ(xlsx::serial_to_duration(25.0 / 1440)->length, minutes{25});
    EXPECT_EQ(xlsx::serial_to_duration(1.5)->length, hours{36});
    // 1.0004 seconds are 1000.4 ms, which round to 1000 ms, so no stray microseconds are left.
    EXPECT_EQ(xlsx::serial_to_duration(1.0 / 86400 * 1.0004)->length, microseconds{1000000});
    EXPECT_DOUBLE_EQ(xlsx::to_serial(xlsx::Duration{minutes{90}}), 90.0 / 1440);
}

TEST(SerialDurations, TooLongOrNotFiniteGiveNothing)
{
    // 11,111,111,111,119 minutes would overflow a 64-bit count of microseconds.
    for (double serial :
         {11111111111119.0 / 1440, -1e9, 1e300, std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(xlsx::serial_to_duration(serial).has_value()) << serial;
    }
    // A hundred million days are 8.64e18 microseconds, just under the 64-bit limit of about
    // 9.22e18, so a long negative duration still converts. The LL keeps the product of 2.4e9 hours
    // out of 32-bit arithmetic.
    EXPECT_EQ(xlsx::serial_to_duration(-1e8)->length, hours{-24LL * 100000000});
}

TEST(ValueText, AsPythonPrintsThem)
{
    // The stored type decides the text: 15 as a double keeps its \".0\", while the same number as
    // an integer does not.
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{15.0}), "15.0");
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{std::int64_t{15}}), "15");
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{true}), "True");
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{at(2023, 3, 15, 12)}), "2023-03-15 12:00:00");
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{xlsx::TimeOfDay{hours{9}}}), "09:00:00");
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{xlsx::Duration{minutes{90}}}), "1:30:00");
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{xlsx::Duration{hours{26}}}), "1 day, 2:00:00");
    EXPECT_EQ(xlsx::to_text(xlsx::CellValue{}), "");
    // Python switches to an exponent from 1e16 up and below 0.0001, and these cases stand on both
    // sides of each limit. One third shows the shortest digits that read back as the same double.
    const std::pair<double, const char*> decimals[] = {{100000.0, "100000.0"},
                                                       {0.1, "0.1"},
                                                       {1e16, "1e+16"},
                                                       {1.5e-5, "1.5e-05"},
                                                       {-2.5, "-2.5"},
                                                       {0.0001, "0.0001"},
                                                       {123.456, "123.456"},
                                                       {1e15, "1000000000000000.0"},
                                                       {1.0 / 3, "0.3333333333333333"}};
    for (const auto& [d, text] : decimals)
        EXPECT_EQ(xlsx::to_text(xlsx::CellValue{d}), text) << text;
    // With false, a whole number loses the \".0\" that to_text gives it.
    EXPECT_EQ(xlsx::format_decimal(100000.0, false), "100000");
}

} // namespace
