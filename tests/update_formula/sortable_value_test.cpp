/*
 * Checks how a cell value and a kind such as "date", "time", "priority" or "string" become one
 * typed sort key, and how such keys compare. The first three tests run cell values through
 * get_sortable_value and take the key out with std::get, which throws if the key has another type,
 * so the type is tested along with the value. Values that can't be read as a date, time or
 * priority give a fallback key, not an error. The last test chains get_sortable_value,
 * _adjust_for_reverse_sort and sortable_less, the path of a reversed priority.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace update_formula {
namespace {

using namespace std::chrono;
using test::date;
using xlsx::CellValue;

// The key of a priority that isn't a whole number from 1 to 3; it is greater than each real one.
constexpr double kInf = std::numeric_limits<double>::infinity();

xlsx::TimeOfDay tod(int h, int m, int s = 0)
{
    return xlsx::TimeOfDay{hours{h} + minutes{m} + seconds{s}};
}

TEST(GetSortableValue, ReadsDatesFromDateTimesAndTexts)
{
    struct Case {
        CellValue value;
        xlsx::Date expected;
    };
    // In slashed texts the day comes first, so 05/03/2024 is 5 March. Text after the date is
    // ignored. A two-digit year, an impossible day such as 31/02 or a bare number such as 45000
    // gives the fallback.
    const Case cases[] = {
        {test::date_time(2024, 3, 5) + hours{10}, date(2024, 3, 5)},
        {date(2024, 3, 5), date(2024, 3, 5)},
        {std::string("2024-03-05 10:00"), date(2024, 3, 5)},
        {std::string("05/03/2024"), date(2024, 3, 5)},
        {std::string("  5/3/2024 tail"), date(2024, 3, 5)},
        {std::string("2024-3-5"), date(2024, 3, 5)},
        {std::string("2024-03-05T10:00:00"), date(2024, 3, 5)},
        {std::string("15/12/2026"), date(2026, 12, 15)},
        {std::string("5/3/24"), kEarliestDate},
        {std::string("31/02/2024"), kEarliestDate},
        {std::string(""), kEarliestDate},
        {std::string("   "), kEarliestDate},
        {std::string("tomorrow"), kEarliestDate},
        {CellValue{}, kEarliestDate},
        {std::int64_t{45000}, kEarliestDate},
        {45000.5, kEarliestDate},
        {tod(9, 0), kEarliestDate},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::get<xlsx::Date>(get_sortable_value(c.value, "date")), c.expected)
            << xlsx::to_text(c.value);
}

TEST(GetSortableValue, ReadsTimesFromDayFractionsAndTexts)
{
    struct Case {
        CellValue value;
        xlsx::TimeOfDay expected;
    };
    // A number counts as a fraction of a day: 0.375 x 24 = 9 hours. Of 45000.5 just the .5 counts,
    // giving 12:00, and 1 + 20/1440 gives 00:20. Exactly 1 is the last time of the day, while 2
    // and -0.25 give midnight.
    const Case cases[] = {
        {0.375, tod(9, 0)},
        {std::int64_t{1}, kLastTimeOfDay},
        {true, kLastTimeOfDay},
        {std::int64_t{2}, kMidnight},
        {45000.5, tod(12, 0)},
        {-0.25, kMidnight},
        {1e9, kMidnight},
        {1.0 + 20.0 / 1440.0, tod(0, 20)},
        {std::string("9:05"), tod(9, 5)},
        {std::string("09:05:30"), tod(9, 5, 30)},
        {std::string("14:05"), tod(14, 5)},
        {std::string("10:00:30.5"), xlsx::TimeOfDay{hours{10} + seconds{30} + milliseconds{500}}},
        {std::string("9h05"), kMidnight},
        {std::string("25:00"), kMidnight},
        {tod(7, 30), tod(7, 30)},
        {test::date_time(2026, 12, 16) + hours{23} + minutes{5}, tod(23, 5)},
        {date(2026, 12, 16), kMidnight},
        {xlsx::Duration{minutes{90}}, kMidnight},
        {CellValue{}, kMidnight},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::get<xlsx::TimeOfDay>(get_sortable_value(c.value, "time")), c.expected)
            << xlsx::to_text(c.value);
}

TEST(GetSortableValue, ReadsPrioritiesAndStatuses)
{
    struct Case {
        CellValue value;
        double expected;
    };
    // A text must be a whole number once trimmed: "+2" passes but "2.0" doesn't, although the
    // number 3.0 does.
    const Case priorities[] = {
        {std::int64_t{3}, 3},
        {3.0, 3},
        {std::string(" 3 "), 3},
        {std::string("+2"), 2},
        {2.5, kInf},
        {std::int64_t{0}, kInf},
        {std::int64_t{4}, kInf},
        {std::string("2.0"), kInf},
        {std::string("high"), kInf},
        {CellValue{}, kInf},
    };
    for (const auto& c : priorities)
        EXPECT_EQ(std::get<double>(get_sortable_value(c.value, "priority")), c.expected)
            << xlsx::to_text(c.value);

    EXPECT_EQ(std::get<std::string>(get_sortable_value(std::string(" done "), "string")), "DONE");
    EXPECT_EQ(std::get<std::string>(get_sortable_value(std::string("prévu"), "string")), "PRÉVU");
    EXPECT_EQ(std::get<std::string>(get_sortable_value(CellValue{}, "string")), "");
    EXPECT_EQ(std::get<std::string>(get_sortable_value(15.0, "string")), "15.0");
    // Any other kind keeps numbers as they are and only trims texts.
    EXPECT_EQ(std::get<std::int64_t>(get_sortable_value(std::int64_t{7}, "other")), 7);
    EXPECT_EQ(std::get<std::string>(get_sortable_value(std::string(" Ab "), "other")), "Ab");
}

TEST(GetSortableValue, ReversedPrioritiesPutHighestFirstAndMissingLast)
{
    auto key = [](const CellValue& v) {
        return ExcelProcessor::_adjust_for_reverse_sort(get_sortable_value(v, "priority"), true);
    };
    // Plain negation would turn infinity into the smallest key and put the missing priority first;
    // it has to stay last while 3 moves before 2.
    EXPECT_TRUE(sortable_less(key(std::int64_t{3}), key(std::int64_t{2})));
    EXPECT_TRUE(sortable_less(key(std::int64_t{1}), key(std::string("x"))));
    // The reverse flag only turns numbers round.
    EXPECT_EQ(ExcelProcessor::_adjust_for_reverse_sort(SortableValue{date(2024, 1, 1)}, true),
              SortableValue{date(2024, 1, 1)});
    // A text key and a number key have no order between them, so the keys sorted together must
    // share a type.
    EXPECT_THROW(sortable_less(SortableValue{std::string("a")}, SortableValue{1.0}),
                 std::invalid_argument);
}

} // namespace
} // namespace update_formula
