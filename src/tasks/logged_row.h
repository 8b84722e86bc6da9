#pragma once

#include "tasks/time_log_row.h"

#include <cstdint>
#include <optional>
#include <string>

namespace xlsx {
class Worksheet;
}

// Finding a time-log row that is already in the sheet, so that writing a row again (after a crash
// between the save and the update of the pending rows) never doubles it.
namespace tasks {

// The text of one field of a row as the writer writes it: a text as it is, any other value in
// its JSON form; none when the field is missing or null.
std::optional<std::string> field_text(const TimeLogRow& row, const char* key);

// Whether row `r` of the time log holds `row` as the writer wrote it: the same task name (F),
// day (A), start (B) and duration (G). The day and the start also match once a to-do pass has
// turned them into a date and a time of day. A row without a name or day never matches.
bool holds_logged_row(const xlsx::Worksheet& ws, std::uint32_t r, const TimeLogRow& row);

// The first row of the time log, from its data start to its last filled row, that holds `row`.
std::optional<std::uint32_t> find_logged_row(const xlsx::Worksheet& ws, const TimeLogRow& row);

} // namespace tasks
