#pragma once

#include "xlsx/value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace update_formula {

// A cell value turned into something rows can be ordered by: a text, a number (truth values
// and whole numbers kept apart from decimals as the cell held them), a calendar date or a time
// of day.
using SortableValue =
    std::variant<std::string, bool, std::int64_t, double, xlsx::Date, xlsx::TimeOfDay>;

// What an unreadable date or time gives, and what a day fraction of one whole day gives.
inline constexpr xlsx::Date kEarliestDate{std::chrono::year{1}, std::chrono::January,
                                          std::chrono::day{1}};
inline constexpr xlsx::TimeOfDay kMidnight{};
inline constexpr xlsx::TimeOfDay kLastTimeOfDay{std::chrono::microseconds{86'399'999'999}};

// Converts a cell value for comparison; expected_type is "date", "time", "string" or
// "priority" (any other name keeps numbers and trims texts). Never throws.
SortableValue get_sortable_value(const xlsx::CellValue& value, std::string_view expected_type);

// Orders two converted values as the rows are ordered: numbers with numbers, texts with texts,
// dates with dates, times with times. Throws std::invalid_argument for values of kinds that do
// not compare.
bool sortable_less(const SortableValue& a, const SortableValue& b);
bool sortable_equal(const SortableValue& a, const SortableValue& b);

} // namespace update_formula
