/*
 * Turns cell values into text and converts between date, time and duration values and the day
 * counts that spreadsheets store. The text follows Python's forms, with format_decimal laying out
 * the floating-point numbers. In the serial functions the whole part counts days from the epoch of
 * the chosen date system and the fraction is the time of day. The 1900 system contains a February
 * 29 that did not exist, so serial_to_datetime and day_serial shift early days by one in opposite
 * directions and must be changed together.
 */
#include "xlsx/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace xlsx {

namespace {

using std::chrono::days;
using std::chrono::local_days;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double kMicrosPerDay = 86400.0 * 1e6;

local_days epoch(DateSystem system)
{
    using namespace std::chrono;
    // December 30, 1899 makes serial 61 fall on March 1, 1900, so from there on a serial is a
    // plain day count. Earlier serials are one day off because of the extra leap day and are
    // adjusted by the callers.
    return system == DateSystem::Windows1900 ? local_days{year{1899} / December / 30}
                                             : local_days{year{1904} / January / 1};
}

// Python's round(): halves go to the even neighbour.
double round_half_even(double x)
{
    // nearbyint follows the current rounding mode, so ties go to even only while the default mode
    // is in force: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(x);
}

std::string two(long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld", v);
    return buf;
}

// Expects a time that is not negative. The fraction appears only when it is not zero, and then
// with six digits: 3661.5 seconds give "01:01:01.500000".
std::string clock_text(microseconds t)
{
    long long us = t.count();
    long long secs = us / 1000000;
    long long frac = us % 1000000;
    std::string out = two(static_cast<long>(secs / 3600)) + ":" +
                      two(static_cast<long>(secs / 60 % 60)) + ":" +
                      two(static_cast<long>(secs % 60));
    if (frac != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, ".%06lld", frac);
        out += buf;
    }
    return out;
}

} // namespace

std::string format_decimal(double d, bool python_form)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    // Shortest digits that read back as the same number, laid out as "%g" lays them out.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    auto e = sci.find('e');
    // The copy supplies the terminating zero that atoi needs and a string_view lacks. The sign
    // after the e is read along with the number.
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    std::string digits;
    bool negative = sci.front() == '-';
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits.push_back(c);
    std::string out = negative ? "-" : "";
    // The limits are those of Python's repr: 1e16 gives "1e+16" and 0.00001 gives "1e-05", with at
    // least two exponent digits and no ".0".
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp_buf[16];
        std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        return out + exp_buf;
    }
    if (exponent < 0) {
        // For 0.00012 the digits are "12" and the exponent is -4, so three zeros go between the
        // point and the digits.
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
        // A whole number: 1500 has the digits "15" and exponent 3, so two zeros are added.
        // python_form then makes it "1500.0", which tells it apart from an integer.
        out += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
        if (python_form)
            out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
               digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    return out;
}

std::string to_text(const CellValue& value)
{
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return format_decimal(d, true); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Formula& f) const { return f.text; }
        std::string operator()(const ErrorValue& e) const { return e.text; }
        std::string operator()(const DateTime& dt) const
        {
            // floor instead of truncation keeps the remaining time non-negative for dates before
            // 1970, as clock_text needs.
            auto day = std::chrono::floor<days>(dt);
            std::chrono::year_month_day ymd{day};
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                          unsigned(ymd.day()));
            return std::string(buf) + " " + clock_text(dt - day);
        }
        std::string operator()(const Date& d) const
        {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()),
                          unsigned(d.day()));
            return buf;
        }
        std::string operator()(const TimeOfDay& t) const { return clock_text(t.since_midnight); }
        std::string operator()(const Duration& d) const
        {
            long long us = d.length.count();
            // Rounds the day count down, so the rest is between zero and one day even for negative
            // lengths. Minus one microsecond becomes day -1 and a rest of 86399999999, printed as
            // "-1 day, 23:59:59.999999".
            long long day_count =
                us >= 0 ? us / 86400000000LL : -((-us + 86399999999LL) / 86400000000LL);
            long long rest = us - day_count * 86400000000LL;
            std::string out;
            if (day_count != 0)
                out = std::to_string(day_count) +
                      (day_count == 1 || day_count == -1 ? " day, " : " days, ");
            long long secs = rest / 1000000;
            out += std::to_string(secs / 3600) + ":" + two(static_cast<long>(secs / 60 % 60)) +
                   ":" + two(static_cast<long>(secs % 60));
            if (rest % 1000000 != 0) {
                char buf[32];
                std::snprintf(buf, sizeof buf, ".%06lld", rest % 1000000);
                out += buf;
            }
            return out;
        }
    };
    return std::visit(Visitor{}, value);
}

std::optional<CellValue> serial_to_datetime(double serial, DateSystem system)
{
    // Rejects NaN, infinities and sizes far outside the calendar before the casts below, where
    // they would not fit. The exact limit of years 1 to 9999 is checked on the result.
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6)
        return std::nullopt;
    double day = std::floor(serial);
    double fraction = serial - day;
    auto diff = milliseconds{static_cast<long long>(round_half_even(fraction * 86400.0 * 1000.0))};
    // A serial below 1 has no date and becomes a time of day, 0.5 being 12:00. If the fraction
    // rounds up to a full 24 hours, it is no valid time of day and goes on as a date.
    if (serial >= 0 && serial < 1 && diff < days{1})
        return TimeOfDay{std::chrono::duration_cast<microseconds>(diff)};
    // Serial 1 becomes 2 days after the epoch, January 1, 1900. Serial 60, the day that did not
    // exist, is not shifted and reads as February 28, the same as 59.
    if (serial > 0 && serial < 60 && system == DateSystem::Windows1900)
        day += 1;
    DateTime result = DateTime{epoch(system)} + days{static_cast<long long>(day)} + diff;
    std::chrono::year_month_day ymd{std::chrono::floor<days>(result)};
    if (int(ymd.year()) < 1 || int(ymd.year()) > 9999)
        return std::nullopt;
    return result;
}

std::optional<Duration> serial_to_duration(double serial)
{
    // The bound keeps the product in range: 1e8 days are 8.64e18 microseconds, just below the
    // 64-bit limit of about 9.22e18.
    constexpr double kLongestDays = 1e8;
    if (!std::isfinite(serial) || std::fabs(serial) > kLongestDays)
        return std::nullopt;
    auto total = static_cast<long long>(round_half_even(serial * kMicrosPerDay));
    // Rounds down to whole seconds so that us is between 0 and 999999, then rounds that part to
    // milliseconds. A total of 1002500 leaves 2500, which is 2.5 ms and goes to the even 2, giving
    // 1002000.
    long long whole_seconds = total >= 0 ? total / 1000000 : -((-total + 999999) / 1000000);
    long long us = total - whole_seconds * 1000000;
    long long ms = static_cast<long long>(round_half_even(static_cast<double>(us) / 1000.0));
    return Duration{microseconds{whole_seconds * 1000000 + ms * 1000}};
}

long long day_serial(local_days day, DateSystem system)
{
    long long whole = (day - epoch(system)).count();
    // Undoes the shift made when reading: January 1, 1900 is 2 days after the epoch and gets
    // serial 1, February 28 gets 59. March 1 is 61 and stays, so 60 is not produced.
    if (whole > 0 && whole <= 60 && system == DateSystem::Windows1900)
        whole -= 1;
    return whole;
}

bool serial_shows_day(local_days day, DateSystem system)
{
    using namespace std::chrono;
    // In the 1900 system this starts where serials need no shift. In the 1904 system it leaves out
    // the epoch day itself, whose serial 0 would read back as a time of day.
    return day >= (system == DateSystem::Windows1900 ? local_days{year{1900} / March / 1}
                                                     : epoch(system) + days{1});
}

double to_serial(const DateTime& value, DateSystem system)
{
    auto day = std::chrono::floor<days>(value);
    // The day goes through day_serial for the 1900 shift and the time is added as a fraction, so
    // noon on January 1, 1900 gives 1.5.
    return static_cast<double>(day_serial(day, system)) +
           static_cast<double>((value - day).count()) / kMicrosPerDay;
}

double to_serial(const Date& value, DateSystem system)
{
    return to_serial(DateTime{local_days{value}}, system);
}

double to_serial(const TimeOfDay& value)
{
    return static_cast<double>(value.since_midnight.count()) / kMicrosPerDay;
}

double to_serial(const Duration& value)
{
    return static_cast<double>(value.length.count()) / kMicrosPerDay;
}

} // namespace xlsx
