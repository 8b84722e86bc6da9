#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// What a number format shows a serial number as.
enum class NumberKind { Plain, DateTime, Duration };

// Analyses a format code the way spreadsheet readers do: only the first section counts; quoted
// text, escaped characters and bracketed colours or locales are ignored, but the elapsed-time
// markers [h], [mm], [ss] are not.
bool is_date_format(std::string_view code);
bool is_timedelta_format(std::string_view code);
NumberKind number_kind(std::string_view code);

// Code of a built-in format id ("General" for 0), or empty when the id has no fixed code.
std::optional<std::string> builtin_format(int id);
// Built-in id of a code, or empty when the code is not built in.
std::optional<int> builtin_format_id(std::string_view code);

} // namespace xlsx
