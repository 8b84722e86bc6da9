#include "brelvix/fec_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace brelvix {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Most significant digits an amount may hold (an int64 holds 18 whole).
constexpr size_t kMaxSignificant = 18;

// The length of the blank that ends or begins `t` at `at` (0 when none): the
// white space a number may be padded with, the no-break space and the next
// line character in the file's encoding included.
size_t blank_at(std::string_view t, size_t at, bool utf8)
{
    const auto c = static_cast<unsigned char>(t[at]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' ||
        (c >= 0x1C && c <= 0x1F))
        return 1;
    if (!utf8)
        return c == 0xA0 || c == 0x85 ? 1 : 0;
    return 0;
}

std::string_view strip_blanks(std::string_view t, bool utf8)
{
    auto utf8_space = [&](size_t at) {
        return utf8 && at + 1 < t.size() && t[at] == '\xC2' &&
               (t[at + 1] == '\xA0' || t[at + 1] == '\x85');
    };
    for (;;) {
        if (!t.empty() && blank_at(t, 0, utf8) != 0)
            t.remove_prefix(1);
        else if (utf8_space(0))
            t.remove_prefix(2);
        else
            break;
    }
    for (;;) {
        if (!t.empty() && blank_at(t, t.size() - 1, utf8) != 0)
            t.remove_suffix(1);
        else if (t.size() >= 2 && utf8_space(t.size() - 2))
            t.remove_suffix(2);
        else
            break;
    }
    return t;
}

// An exponent: an optional sign and at least one digit. Out-of-range values
// are clamped far beyond any amount the review can hold.
bool read_exponent(std::string_view t, long& exponent)
{
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i == t.size())
        return false;
    long e = 0;
    for (; i < t.size(); ++i) {
        if (!is_digit(t[i]))
            return false;
        e = std::min(e * 10 + (t[i] - '0'), 100000L);
    }
    exponent = negative ? -e : e;
    return true;
}

// Whether dropping the last `drop` digits of `digits` rounds up, half to even.
bool rounds_up(const std::string& digits, size_t drop)
{
    if (drop > digits.size())
        return false; // below half a unit of the last place kept
    const size_t first = digits.size() - drop;
    const char lead = digits[first];
    if (lead != '5')
        return lead > '5';
    for (size_t k = first + 1; k < digits.size(); ++k)
        if (digits[k] != '0')
            return true;
    const char kept = first > 0 ? digits[first - 1] : '0';
    return (kept - '0') % 2 == 1;
}

bool is_leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(int y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// The days whose midnight a signed 64-bit count of nanoseconds from 1970 can
// hold (it runs from 1677-09-21 00:12:43 to 2262-04-11 23:47:16), so from
// 1677-09-22 to 2262-04-11; beyond them a date reads as missing, as the table
// library that defined the review does.
constexpr Day kFirstDay = -106751; // 1677-09-22
constexpr Day kLastDay = 106751;   // 2262-04-11

} // namespace

Day days_from_civil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

void civil_from_days(Day z, int& year, unsigned& month, unsigned& day)
{
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int y = static_cast<int>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = y + (month <= 2);
}

Day parse_fec_date(std::string_view t)
{
    if (t.size() != 8)
        return kNoDate;
    for (char c : t)
        if (!is_digit(c))
            return kNoDate;
    const int y = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const unsigned m = static_cast<unsigned>((t[4] - '0') * 10 + (t[5] - '0'));
    const unsigned d = static_cast<unsigned>((t[6] - '0') * 10 + (t[7] - '0'));
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
        return kNoDate;
    const Day day = days_from_civil(y, m, d);
    return day < kFirstDay || day > kLastDay ? kNoDate : day;
}

std::string format_iso_date(Day day)
{
    if (day == kNoDate)
        return {};
    int y;
    unsigned m, d;
    civil_from_days(day, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return buf;
}

ParsedAmount parse_fec_amount(std::string_view t, bool utf8)
{
    using S = ParsedAmount::Status;
    ParsedAmount r;
    if (t.empty())
        return r; // missing
    t = strip_blanks(t, utf8);
    r.status = S::Invalid;
    size_t i = 0;
    const size_t n = t.size();
    bool negative = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    // The significant digits (leading zeros left out) and how many of the
    // digits read stand after the decimal mark.
    std::string digits;
    long fraction = 0;
    bool any_digit = false, point = false;
    for (; i < n; ++i) {
        const char c = t[i];
        if (is_digit(c)) {
            any_digit = true;
            fraction += point;
            if (!digits.empty() || c != '0')
                digits += c;
        } else if ((c == ',' || c == '.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any_digit)
        return r;
    long exponent = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        if (!read_exponent(t.substr(i + 1), exponent))
            return r;
        i = n;
    }
    if (i != n)
        return r; // invalid
    if (digits.empty()) {
        r.status = S::Ok;
        return r;
    }

    // The value is digits * 10^(exponent - fraction): kept with at most
    // kMaxScale decimals, the digits beyond rounded half to even.
    long scale = fraction - exponent;
    if (scale < 0) {
        if (digits.size() + static_cast<size_t>(-scale) > kMaxSignificant)
            return r.status = S::TooLarge, r;
        digits.append(static_cast<size_t>(-scale), '0');
        scale = 0;
    }
    bool round_up = false;
    if (scale > kMaxScale) {
        const size_t drop = static_cast<size_t>(scale - kMaxScale);
        round_up = rounds_up(digits, drop);
        digits.resize(digits.size() > drop ? digits.size() - drop : 0);
        scale = kMaxScale;
    }
    if (digits.size() > kMaxSignificant)
        return r.status = S::TooLarge, r;
    std::uint64_t mant = 0;
    for (const char c : digits)
        mant = mant * 10 + static_cast<unsigned>(c - '0');
    mant += round_up;
    while (scale > 0 && mant % 10 == 0) {
        mant /= 10;
        --scale;
    }
    if (mant == 0)
        scale = 0;
    r.status = S::Ok;
    r.digits = negative ? -static_cast<std::int64_t>(mant) : static_cast<std::int64_t>(mant);
    r.decimals = static_cast<int>(scale);
    return r;
}

std::int64_t pow10_i64(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

std::string format_amount(std::int64_t units, int scale)
{
    const bool negative = units < 0;
    std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(units) : units;
    const auto p = static_cast<std::uint64_t>(pow10_i64(scale));
    std::string s = std::to_string(a / p);
    if (scale > 0) {
        std::string frac = std::to_string(a % p);
        s += '.';
        s.append(static_cast<size_t>(scale) - frac.size(), '0');
        s += frac;
    }
    return negative ? "-" + s : s;
}

namespace {

// The double nearest to units * 10^-scale, read from its decimal text
// "<units>e-<scale>": for units past 2^53, whose conversion to double would
// round before the division rounds again.
double nearest_from_decimal_text(WideUnits units, int scale)
{
    __extension__ using u128 = unsigned __int128;
    char text[64];
    char* const end = text + sizeof text;
    char* p = end;
    const auto put = [&p](char c) { *--p = c; };
    if (scale > 0) {
        for (int s = scale; s > 0; s /= 10)
            put(static_cast<char>('0' + s % 10));
        put('-');
        put('e');
    }
    u128 magnitude = units < 0 ? u128{0} - static_cast<u128>(units) : static_cast<u128>(units);
    do {
        put(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (units < 0)
        put('-');
    double value = 0;
    std::from_chars(p, end, value);
    return value;
}

} // namespace

double amount_to_double(std::int64_t units, int scale)
{
    // Within 2^53 both operands are exact, so the one division rounds once.
    constexpr std::int64_t kExactUnits = std::int64_t{1} << 53;
    if (units >= -kExactUnits && units <= kExactUnits)
        return static_cast<double>(units) / static_cast<double>(pow10_i64(scale));
    return nearest_from_decimal_text(units, scale);
}

double wide_amount_to_double(WideUnits units, int scale)
{
    if (units >= std::numeric_limits<std::int64_t>::min() &&
        units <= std::numeric_limits<std::int64_t>::max())
        return amount_to_double(static_cast<std::int64_t>(units), scale);
    return nearest_from_decimal_text(units, scale);
}

std::int64_t threshold_micro(double seuil_solde)
{
    return std::llround(std::fabs(seuil_solde) * 1e6);
}

bool passes_threshold(std::int64_t units, int scale, std::int64_t seuil_micro)
{
    __extension__ using i128 = __int128;
    i128 a = units < 0 ? -static_cast<i128>(units) : static_cast<i128>(units);
    return a * pow10_i64(kMaxScale - scale) >= seuil_micro;
}

} // namespace brelvix
