#pragma once

// How the to-do processor reads the texts people type into cells: the same trimming, case
// folding and number reading everywhere.

#include "xlsx/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update_formula::detail {

// Trims white space (Unicode white space included) at both ends.
std::string strip(std::string_view text);
// The characters before the first white space, leading white space skipped.
std::string first_word(std::string_view text);
// Upper-cases, letters beyond ASCII included; every character that upper-casing leaves as it is
// stays, byte for byte (a leading U+FEFF, bytes that are not UTF-8 included).
std::string upper(std::string_view text);
// A cell's text form, upper-cased and trimmed: how statuses compare.
std::string normalised_text(const xlsx::CellValue& value);

// A whole number written in decimal ("3", " +2 ", "1_0"); empty for anything else.
std::optional<std::int64_t> parse_whole_number(std::string_view text);
// A decimal number as people type it ("22.5", "1e3", " 30 "); a number too small for a double
// ("1e-400") is zero; empty for anything else, "nan", "inf" and numbers too large included.
std::optional<double> parse_decimal(std::string_view text);

// Text a cell holds, or null when the value is not text (formulas and error literals read as
// their text).
const std::string* text_of(const xlsx::CellValue& value);
bool is_number(const xlsx::CellValue& value);
double number_of(const xlsx::CellValue& value); // only for is_number values

// The valid priority (1, 2 or 3) a cell holds: a number cut toward zero, or a text holding a
// whole number. Throws std::overflow_error for a number that has no whole part (infinity, NaN).
std::optional<int> cell_priority(const xlsx::CellValue& value);

} // namespace update_formula::detail
