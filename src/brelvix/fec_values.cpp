#include "brelvix/fec_values.h"

#include <cmath>
#include <cstdio>

namespace brelvix {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\r' || c == '\v' || c == '\f';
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

ParsedAmount parse_fec_amount(std::string_view t)
{
    using S = ParsedAmount::Status;
    ParsedAmount r;
    if (t.empty())
        return r; // missing
    size_t i = 0, n = t.size();
    while (i < n && is_blank(t[i]))
        ++i;
    while (n > i && is_blank(t[n - 1]))
        --n;
    r.status = S::Invalid;
    bool negative = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    // Digits as a decimal number: integer part, then the fraction.
    std::uint64_t mant = 0;
    int sig = 0; // significant digits held in mant
    int decimals = 0;
    bool any_digit = false, point = false, round_up = false, sticky = false;
    int dropped_first = -1; // first fraction digit beyond kMaxScale
    for (; i < n; ++i) {
        const char c = t[i];
        if (is_digit(c)) {
            any_digit = true;
            if (point) {
                if (decimals == kMaxScale) {
                    if (dropped_first < 0)
                        dropped_first = c - '0';
                    else if (c != '0')
                        sticky = true;
                    continue;
                }
                ++decimals;
            }
            if (mant == 0 && c == '0' && !point)
                continue;
            if (++sig > 18)
                return r.status = S::TooLarge, r;
            mant = mant * 10 + static_cast<unsigned>(c - '0');
        } else if ((c == ',' || c == '.') && !point) {
            point = true;
        } else {
            return r; // invalid
        }
    }
    if (!any_digit)
        return r;
    if (dropped_first > 5 || (dropped_first == 5 && (sticky || (mant & 1))))
        round_up = true;
    if (round_up)
        ++mant;
    while (decimals > 0 && mant % 10 == 0) {
        mant /= 10;
        --decimals;
    }
    if (mant > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return r.status = S::TooLarge, r;
    r.status = S::Ok;
    r.digits = negative ? -static_cast<std::int64_t>(mant) : static_cast<std::int64_t>(mant);
    r.decimals = decimals;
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

double amount_to_double(std::int64_t units, int scale)
{
    return static_cast<double>(units) / static_cast<double>(pow10_i64(scale));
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
