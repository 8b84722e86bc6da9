#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace xlsx {

// A formula as the user types it, with its leading "=".
struct Formula {
    std::string text;
    bool operator==(const Formula&) const = default;
};

// An error literal such as "#N/A" or "#DIV/0!".
struct ErrorValue {
    std::string text;
    bool operator==(const ErrorValue&) const = default;
};

// A time of day, shown by a time number format on a serial below one day.
struct TimeOfDay {
    std::chrono::microseconds since_midnight{0};
    auto operator<=>(const TimeOfDay&) const = default;
};

// An elapsed time, shown by a format such as "[HH]:MM:SS".
struct Duration {
    std::chrono::microseconds length{0};
    auto operator<=>(const Duration&) const = default;
};

// A date and time without a time zone, as spreadsheets hold them.
using DateTime = std::chrono::local_time<std::chrono::microseconds>;
using Date = std::chrono::year_month_day;

// One cell's value. Whole numbers and decimal numbers stay apart ("1" reads as a whole number,
// "1.0" as a decimal); dates, times and durations come from numbers whose number format shows
// them so.
using CellValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, Formula,
                               ErrorValue, DateTime, Date, TimeOfDay, Duration>;

inline bool is_empty(const CellValue& v)
{
    return std::holds_alternative<std::monostate>(v);
}

// The value's text form, as a Python program would print it (str()): "None" is not used, an
// empty cell gives "". Dates print as "2023-03-15 12:00:00", times as "09:00:00", durations as
// "1:30:00", decimals in their shortest round-trip form ("15.0").
std::string to_text(const CellValue& value);

// A decimal in its shortest exact digits, laid out as C's "%g" does (plain up to 1e16, else
// with an exponent: "100000", "0.1", "1e+16"); python_form adds ".0" to whole numbers as
// Python's str() does ("15.0").
std::string format_decimal(double value, bool python_form);

// Serial numbers of the two date systems (1900 with its leap-year slip, and 1904).
enum class DateSystem { Windows1900, Mac1904 };

// Converts a serial to a date-time or, for a serial in [0, 1) with 1900 dates, a time of day;
// rounded to the millisecond. Empty when the result lies outside years 1 to 9999.
std::optional<CellValue> serial_to_datetime(double serial, DateSystem system);
// Converts a serial to an elapsed time, rounded to the millisecond. Empty when the serial is
// not finite or lies beyond 100 million days either way (an elapsed time in microseconds
// must fit in 64 bits).
std::optional<Duration> serial_to_duration(double serial);

// The whole-day serial of `day`: days since the system's epoch. In the 1900 system serial 60 is
// the 29 February 1900 that never was, so the days before March 1900 count one less (1900-01-01
// is 1), as the file format and Excel read them. Every date this program writes as a serial goes
// through it.
long long day_serial(std::chrono::local_days day, DateSystem system);
// Whether readers agree on the day the serial of `day` shows: from 1900-03-01 in the 1900 system
// (below serial 61 LibreOffice counts without the day that never was, so it shows a day earlier
// than Excel; below 1 no serial is a date), from 1904-01-02 in the 1904 system (serial 0 reads as
// a time of day).
bool serial_shows_day(std::chrono::local_days day, DateSystem system);

double to_serial(const DateTime& value, DateSystem system);
double to_serial(const Date& value, DateSystem system);
double to_serial(const TimeOfDay& value);
double to_serial(const Duration& value);

} // namespace xlsx
