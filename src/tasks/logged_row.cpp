/*
 * Recognises a time-log record among the rows of a sheet. logged_form first turns the record into
 * the texts and duration to look for, then holds compares them with the cells of one row;
 * find_logged_row does so row by row, holds_logged_row for a single row. Each same_ function
 * accepts the text as written, and those for day and start also accept the typed value a cell may
 * hold instead. A record without a name or day matches nothing.
 */
#include "tasks/logged_row.h"

#include "tasks/time_log_writer.h"
#include "xlsx/workbook.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace tasks {

namespace {

using namespace std::chrono;

// A whole number made of digits only, all of `text`.
std::optional<int> whole(std::string_view text)
{
    int value = 0;
    // Four digits at most, which also keeps the value far from overflow.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and accepts a minus sign, so "12a" and
    // "-5" are refused here.
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-')
        return std::nullopt;
    return value;
}

// "05/03/2025": the day first, as the task record writes it.
std::optional<xlsx::Date> read_day(std::string_view text)
{
    const auto first = text.find('/');
    // With no first slash the search starts at npos and finds nothing, so the test below covers
    // both.
    const auto second = text.find('/', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return std::nullopt;
    const auto d = whole(text.substr(0, first));
    const auto m = whole(text.substr(first + 1, second - first - 1));
    const auto y = whole(text.substr(second + 1));
    // The year needs exactly four characters, so "05/03/25" is refused instead of being read as
    // the year 25.
    if (!d || !m || !y || text.size() - second - 1 != 4)
        return std::nullopt;
    const xlsx::Date date{year{*y}, month{static_cast<unsigned>(*m)},
                          day{static_cast<unsigned>(*d)}};
    // Refuses dates the calendar lacks, such as 31/02/2025.
    return date.ok() ? std::optional<xlsx::Date>(date) : std::nullopt;
}

// "09:05" as minutes since midnight.
std::optional<int> read_clock(std::string_view text)
{
    const auto colon = text.find(':');
    // Minutes need two characters, hours may have one: "9:05" and "09:05" both give 9 * 60 + 5 =
    // 545.
    if (colon == std::string_view::npos || text.size() - colon - 1 != 2)
        return std::nullopt;
    const auto h = whole(text.substr(0, colon));
    const auto m = whole(text.substr(colon + 1));
    if (!h || !m || *h > 23 || *m > 59)
        return std::nullopt;
    return *h * 60 + *m;
}

bool same_text(const xlsx::CellValue& cell, const std::string& text)
{
    const auto* s = std::get_if<std::string>(&cell);
    // The sheet holds what XML can: the name as written loses the rest.
    return s && (*s == text || *s == xlsx::detail::xml_safe(text));
}

// Text is compared first, so a day that read_day cannot parse still matches a cell holding the
// same text.
bool same_day(const xlsx::CellValue& cell, const std::string& text)
{
    if (same_text(cell, text))
        return true;
    const auto day = read_day(text);
    if (!day)
        return false;
    if (const auto* date = std::get_if<xlsx::Date>(&cell))
        return *date == *day;
    // A cell with a date and a time matches on its date alone.
    if (const auto* when = std::get_if<xlsx::DateTime>(&cell))
        return xlsx::Date{floor<days>(*when)} == *day;
    return false;
}

bool same_start(const xlsx::CellValue& cell, const std::string& text)
{
    // A record without a start matches only a cell that is empty or holds empty text, not
    // midnight.
    if (text.empty())
        return xlsx::is_empty(cell) || same_text(cell, text);
    if (same_text(cell, text))
        return true;
    const auto minute = read_clock(text);
    if (!minute)
        return false;
    // The cell's time as a fraction of a day. A DateTime gives only its part after midnight, and a
    // plain number is taken as the fraction itself.
    std::optional<double> fraction;
    if (const auto* time = std::get_if<xlsx::TimeOfDay>(&cell))
        fraction = xlsx::to_serial(*time);
    else if (const auto* when = std::get_if<xlsx::DateTime>(&cell))
        fraction = duration<double, days::period>(*when - floor<days>(*when)).count();
    else if (const auto* number = std::get_if<double>(&cell))
        fraction = *number;
    // 09:05 is minute 545, held as 545/1440 = 0.37847..., which binary cannot hold exactly;
    // rounding to the nearest minute absorbs the difference.
    return fraction && std::lround(*fraction * 1440.0) == *minute;
}

bool same_duration(const xlsx::CellValue& cell, const DurationCell& duration)
{
    if (std::holds_alternative<std::monostate>(duration))
        return xlsx::is_empty(cell);
    if (const auto* text = std::get_if<std::string>(&duration))
        return same_text(cell, *text);
    // The tolerance is half of the last decimal: 12.5 matches 12.504 but not 12.51. A whole number
    // may sit in the cell as an integer, so both number types are tried.
    const double minutes = std::get<double>(duration);
    // Two decimals are what the task record keeps.
    if (const auto* number = std::get_if<double>(&cell))
        return std::fabs(*number - minutes) < 0.005;
    if (const auto* number = std::get_if<std::int64_t>(&cell))
        return std::fabs(static_cast<double>(*number) - minutes) < 0.005;
    return false;
}

} // namespace

std::optional<std::string> field_text(const TimeLogRow& row, const char* key)
{
    if (!row.is_object())
        return std::nullopt;
    auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    // Broken UTF-8 is replaced, because the default handler of dump() would throw on it.
    return it->dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

namespace {

// What the writer put in the sheet for a row, read from the record once.
struct LoggedForm {
    std::string name;
    std::string safe_name; // the name as XML can hold it
    std::string day;
    std::string start;
    DurationCell duration;
};

// Done once per search, so that a scan does not convert the record again for each row.
std::optional<LoggedForm> logged_form(const TimeLogRow& row)
{
    auto name = field_text(row, "TACHES");
    auto day = field_text(row, "DATE");
    if (!name || !day)
        return std::nullopt;
    // Made before `name` is moved from in the next statement.
    std::string safe_name = xlsx::detail::xml_safe(*name);
    return LoggedForm{std::move(*name), std::move(safe_name), std::move(*day),
                      field_text(row, "DÉBUT").value_or(""),
                      duration_cell(field_text(row, "DUREE (en minutes)").value_or(""))};
}

// The name is tested first, so a row with another name is dismissed without reading its other
// cells.
bool holds(const xlsx::Worksheet& ws, std::uint32_t r, const LoggedForm& form)
{
    const auto& c = CONFIG.col_indices;
    const xlsx::CellValue name_cell = ws.value(r, c.F);
    const auto* name = std::get_if<std::string>(&name_cell);
    return name && (*name == form.name || *name == form.safe_name) &&
           same_day(ws.value(r, c.A), form.day) && same_start(ws.value(r, c.B), form.start) &&
           same_duration(ws.value(r, c.G), form.duration);
}

} // namespace

bool holds_logged_row(const xlsx::Worksheet& ws, std::uint32_t r, const TimeLogRow& row)
{
    const auto form = logged_form(row);
    return form && holds(ws, r, *form);
}

std::optional<std::uint32_t> find_logged_row(const xlsx::Worksheet& ws, const TimeLogRow& row)
{
    const auto form = logged_form(row);
    if (!form)
        return std::nullopt;
    // The limit bounds the scan when the sheet claims more rows. If the last row lies before the
    // data start, the loop does not run and nothing is found.
    const std::uint32_t last = std::min(ws.max_row(), kRowSearchLimit);
    for (std::uint32_t r = CONFIG.data_start_row; r <= last; ++r)
        if (holds(ws, r, *form))
            return r;
    return std::nullopt;
}

} // namespace tasks
