/*
 * Turns cell values of mixed kinds into sort keys and compares those keys. get_sortable_value
 * chooses the reading by the expected type; for dates and times typed as text it goes through
 * strict parsers that give nothing on a mismatch, so the next one can try. Unreadable dates, times
 * and priorities raise no error but become kEarliestDate, kMidnight or infinity. sortable_equal
 * and sortable_less then compare numbers by value across their kinds, and other keys within their
 * own kind.
 */
#include "update_formula/sortable_value.h"

#include "update_formula/text_rules.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace update_formula {

namespace {

using namespace std::chrono;
using detail::strip;

// Splits on ASCII digits only; the whole part must be digits.
std::optional<int> digits_value(std::string_view s, std::size_t min_len, std::size_t max_len)
{
    // The length limits do two jobs: a minimum of 1 or more refuses empty text, and the maximum, 6
    // at most among the callers here, keeps the sum below from overflowing an int.
    if (s.size() < min_len || s.size() > max_len)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Empty parts are kept, so "10:" gives "10" and "", and the digit check then refuses the second.
// The parts are views into s, whose text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t hit = s.find(sep, start);
        if (hit == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, hit - start));
        start = hit + 1;
    }
}

// A month or a day written with one or two digits, never "0" or "00".
std::optional<int> month_or_day(std::string_view s, int max)
{
    auto v = digits_value(s, 1, 2);
    if (!v || *v < 1 || *v > max)
        return std::nullopt;
    return v;
}

// Checks the day against its month and leap years: 2024-02-29 passes, 2023-02-29 and 2024-04-31 do
// not. Year 0 is refused.
std::optional<xlsx::Date> make_date(int y, int m, int d)
{
    if (y < 1)
        return std::nullopt;
    xlsx::Date date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!date.ok())
        return std::nullopt;
    return date;
}

// "%Y-%m-%d" and "%d/%m/%Y": four-digit year, one- or two-digit month and day.
std::optional<xlsx::Date> read_dashed(std::string_view word)
{
    // Exactly three parts are needed. In "2024-03-05T14:00" the last part is "05T14:00", which is
    // no day, so the text is left to read_iso_date_time.
    auto p = split(word, '-');
    if (p.size() != 3)
        return std::nullopt;
    auto y = digits_value(p[0], 4, 4);
    auto m = month_or_day(p[1], 12);
    auto d = month_or_day(p[2], 31);
    if (!y || !m || !d)
        return std::nullopt;
    return make_date(*y, *m, *d);
}

// The day comes first: 05/03/2024 is 5 March, and 03/25/2024 is refused because 25 is no month.
std::optional<xlsx::Date> read_slashed(std::string_view word)
{
    auto p = split(word, '/');
    if (p.size() != 3)
        return std::nullopt;
    auto d = month_or_day(p[0], 31);
    auto m = month_or_day(p[1], 12);
    auto y = digits_value(p[2], 4, 4);
    if (!y || !m || !d)
        return std::nullopt;
    return make_date(*y, *m, *d);
}

// An ISO 8601 time of day: HH[:MM[:SS[.ffffff]]], then an optional zone (Z or +HH:MM).
std::optional<microseconds> read_iso_time(std::string_view s)
{
    // The zone is checked for its form and then dropped, with no shift of the time: "09:30+02:00"
    // gives 09:30.
    auto zone = s.find_first_of("Z+-");
    if (zone != std::string_view::npos) {
        std::string_view z = s.substr(zone);
        s = s.substr(0, zone);
        if (z != "Z") {
            auto zp = split(z.substr(1), ':');
            if (zp.size() > 3)
                return std::nullopt;
            for (auto part : zp)
                if (!digits_value(part, 2, 2))
                    return std::nullopt;
        }
    }
    std::string_view fraction;
    if (auto dot = s.find_first_of(".,"); dot != std::string_view::npos) {
        fraction = s.substr(dot + 1);
        s = s.substr(0, dot);
        // The digit count is limited to six, as the result is in whole microseconds. A fraction is
        // accepted further down only behind full seconds, so "09:30.5" is refused.
        if (fraction.empty() || fraction.size() > 6 || !digits_value(fraction, 1, 6))
            return std::nullopt;
    }
    auto p = split(s, ':');
    if (p.size() > 3 || (!fraction.empty() && p.size() != 3))
        return std::nullopt;
    int fields[3] = {0, 0, 0};
    // Hour 24 and second 60 are out of range. Parts that are left out stay 0, so "09" means
    // 09:00:00.
    const int limits[3] = {23, 59, 59};
    for (std::size_t k = 0; k < p.size(); ++k) {
        auto v = digits_value(p[k], 2, 2);
        if (!v || *v > limits[k])
            return std::nullopt;
        fields[k] = *v;
    }
    long long us = 0;
    if (!fraction.empty()) {
        us = *digits_value(fraction, 1, 6);
        // Fills the fraction up to six digits: ".5" is read as 5 and multiplied by ten five times,
        // giving 500,000 microseconds.
        for (std::size_t k = fraction.size(); k < 6; ++k)
            us *= 10;
    }
    return hours{fields[0]} + minutes{fields[1]} + seconds{fields[2]} + microseconds{us};
}

// An ISO 8601 date, with or without a time behind it (any one character between them).
std::optional<xlsx::Date> read_iso_date_time(std::string_view s)
{
    // With at least 10 characters, the fixed positions used below all exist.
    if (s.size() < 10)
        return std::nullopt;
    auto y = digits_value(s.substr(0, 4), 4, 4);
    auto m = digits_value(s.substr(5, 2), 2, 2);
    auto d = digits_value(s.substr(8, 2), 2, 2);
    if (s[4] != '-' || s[7] != '-' || !y || !m || !d)
        return std::nullopt;
    auto date = make_date(*y, *m, *d);
    if (!date)
        return std::nullopt;
    // The time is checked but not returned, so a bad one spoils the whole date. A separator with
    // nothing behind it is refused as well.
    if (s.size() > 10 && !read_iso_time(s.substr(11)))
        return std::nullopt;
    return date;
}

// Counts characters of UTF-8 text by leaving out continuation bytes, whose top two bits are 10. An
// accented letter stored in two bytes counts once.
std::size_t code_points(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// Empty text and text that no parser accepts both give kEarliestDate, so such cells sort before
// later dates.
xlsx::Date date_from_text(std::string_view text)
{
    const std::string trimmed = strip(text);
    if (trimmed.empty())
        return kEarliestDate;
    const std::string word = detail::first_word(trimmed);
    if (auto d = read_dashed(word))
        return *d;
    if (auto d = read_slashed(word))
        return *d;
    // The 5th and 8th characters are those of the whole text, as typed.
    if (code_points(text) >= 10 && text.size() >= 8 && text[4] == '-' && text[7] == '-')
        if (auto d = read_iso_date_time(word))
            return *d;
    return kEarliestDate;
}

// "%H:%M" or "%H:%M:%S", one or two digits each, nothing around them.
std::optional<microseconds> read_clock(std::string_view s)
{
    // Unlike the ISO reader this accepts single digits, such as "9:05", but needs at least hours
    // and minutes.
    auto p = split(s, ':');
    if (p.size() != 2 && p.size() != 3)
        return std::nullopt;
    const int limits[3] = {23, 59, 59};
    int fields[3] = {0, 0, 0};
    for (std::size_t k = 0; k < p.size(); ++k) {
        auto v = digits_value(p[k], 1, 2);
        if (!v || *v > limits[k])
            return std::nullopt;
        fields[k] = *v;
    }
    return hours{fields[0]} + minutes{fields[1]} + seconds{fields[2]};
}

// The text is not trimmed, so " 9:05" is refused by both readers. The ISO reader adds what
// read_clock does not know: a bare "09", fractions of a second and zones.
xlsx::TimeOfDay time_from_text(std::string_view text)
{
    if (auto t = read_clock(text))
        return xlsx::TimeOfDay{*t};
    if (auto t = read_iso_time(text))
        return xlsx::TimeOfDay{*t};
    return kMidnight;
}

// Whole days are dropped: 0.375 and 1.375 both give 09:00. A value within a billionth of 1.0 is
// taken as the end of the day, so a task that ends at 24:00 is not mistaken for one without an end
// time.
xlsx::TimeOfDay time_from_day_fraction(double number)
{
    const double f = std::fmod(number, 1.0);
    if (std::fabs(f - 1.0) < 1e-9 || std::fabs(number - 1.0) < 1e-9)
        return kLastTimeOfDay;
    // Rounding can reach a full day: 0.999999 is 86,399.9 seconds, rounds to 86,400, and the
    // remainder brings it back to 0.
    auto s = static_cast<long long>(std::nearbyint(f * 86400.0)) % 86400;
    return xlsx::TimeOfDay{seconds{s}};
}

const char* type_name(const SortableValue& v)
{
    // Indexed by the position of the held kind, so the names must keep the order of the
    // alternatives in SortableValue.
    static const char* const names[] = {"str",   "bool",          "int",
                                        "float", "datetime.date", "datetime.time"};
    return names[v.index()];
}

bool numeric(const SortableValue& v)
{
    return std::holds_alternative<bool>(v) || std::holds_alternative<std::int64_t>(v) ||
           std::holds_alternative<double>(v);
}

// Requires a key that numeric accepts; for another kind the last std::get throws. Integers beyond
// 2^53 may lose their last digits.
double as_double(const SortableValue& v)
{
    if (auto* b = std::get_if<bool>(&v))
        return *b ? 1.0 : 0.0;
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    return std::get<double>(v);
}

} // namespace

// For "date", "time", "string" and "priority" the result has one fixed kind, so keys of such a
// column can be compared with each other. Other types keep the kind of the cell, so a column
// holding both numbers and text gives keys that sortable_less refuses.
SortableValue get_sortable_value(const xlsx::CellValue& value, std::string_view expected_type)
{
    const std::string* text = detail::text_of(value);
    if (expected_type == "date") {
        if (auto* dt = std::get_if<xlsx::DateTime>(&value))
            return xlsx::Date{floor<days>(*dt)};
        if (auto* d = std::get_if<xlsx::Date>(&value))
            return *d;
        if (text)
            return date_from_text(*text);
        return kEarliestDate;
    }
    if (expected_type == "time") {
        if (auto* t = std::get_if<xlsx::TimeOfDay>(&value))
            return *t;
        if (auto* dt = std::get_if<xlsx::DateTime>(&value))
            return xlsx::TimeOfDay{*dt - floor<days>(*dt)};
        if (detail::is_number(value)) {
            const double n = detail::number_of(value);
            // Negative and very large numbers are no times. NaN fails both comparisons and ends up
            // as kMidnight too.
            if (n >= 0.0 && n < 1'000'000'000.0)
                return time_from_day_fraction(n);
            return kMidnight;
        }
        if (text)
            return time_from_text(*text);
        return kMidnight;
    }
    if (expected_type == "string") {
        if (xlsx::is_empty(value))
            return std::string();
        return detail::normalised_text(value);
    }
    if (expected_type == "priority") {
        // Infinity is greater than the valid priorities 1 to 3, so rows without one sort behind
        // them. A number such as 2.5 is not rounded but counts as invalid.
        constexpr double none = std::numeric_limits<double>::infinity();
        if (detail::is_number(value)) {
            const double n = detail::number_of(value);
            return (n == 1.0 || n == 2.0 || n == 3.0) ? n : none;
        }
        if (auto* s = std::get_if<std::string>(&value)) {
            auto n = detail::parse_whole_number(*s);
            return (n && *n >= 1 && *n <= 3) ? static_cast<double>(*n) : none;
        }
        if (text) {
            auto n = detail::parse_whole_number(*text);
            return (n && *n >= 1 && *n <= 3) ? static_cast<double>(*n) : none;
        }
        return none;
    }
    if (auto* b = std::get_if<bool>(&value))
        return *b;
    if (auto* i = std::get_if<std::int64_t>(&value))
        return *i;
    if (auto* d = std::get_if<double>(&value))
        return *d;
    if (xlsx::is_empty(value))
        return std::string();
    return strip(xlsx::to_text(value));
}

// Integer 2 and double 2.0 are equal here, though the variants hold different kinds. A number and
// a text are unequal, not an error.
bool sortable_equal(const SortableValue& a, const SortableValue& b)
{
    if (numeric(a) && numeric(b))
        return as_double(a) == as_double(b);
    return a == b;
}

bool sortable_less(const SortableValue& a, const SortableValue& b)
{
    if (numeric(a) && numeric(b))
        return as_double(a) < as_double(b);
    // Refusing mixed kinds avoids the variant's own comparison, which would rank them by position
    // of the kind. _sort_order catches the exception and keeps the rows as they were.
    if (a.index() != b.index())
        throw std::invalid_argument(std::string("'<' not supported between instances of '") +
                                    type_name(a) + "' and '" + type_name(b) + "'");
    return a < b;
}

} // namespace update_formula
