#pragma once

// The entry table's value forms: dates as day numbers, amounts as exact integers.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// Value forms of the entry table: dates as day numbers, amounts as exact
// integers at the table's decimal scale.
namespace brelvix {

// Days since 1970-01-01 (proleptic Gregorian calendar).
using Day = std::int32_t;
inline constexpr Day kNoDate = std::numeric_limits<Day>::min();

// Days as unsigned numbers in the same order, a missing day after every date:
// a sort key.
constexpr std::uint32_t day_order(Day d)
{
    return d == kNoDate ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d) ^ 0x80000000u;
}

Day days_from_civil(int year, unsigned month, unsigned day);
void civil_from_days(Day days, int& year, unsigned& month, unsigned& day);

// Reads an entry date written as eight digits year-month-day. Anything else
// (separators, blanks, an impossible day, a year the review cannot hold) is
// kNoDate, never an error.
Day parse_fec_date(std::string_view text);

// "2024-01-31", or the empty text for kNoDate.
std::string format_iso_date(Day day);

// An amount field read exactly: digits * 10^-decimals.
struct ParsedAmount {
    enum class Status { Missing, Ok, Invalid, TooLarge } status = Status::Missing;
    std::int64_t digits = 0; // signed
    int decimals = 0;        // trailing zeros removed; at most kMaxScale
};

// Largest number of decimals kept; further digits are rounded half to even.
inline constexpr int kMaxScale = 6;

// The amount forms the review accepts: optional blanks around (the no-break
// space included, as one byte 0xA0, or as C2 A0 when `utf8`), an optional
// sign, digits with at most one decimal comma or point, and an optional
// exponent ("1234,56", "-12,5", ",5", "12.", " 000000000001437,12",
// "1.84963e3", "1849,63\xA0"), read exactly. An empty field is missing.
// Blanks or points between thousands and words are invalid; more than 18
// significant digits are TooLarge.
ParsedAmount parse_fec_amount(std::string_view text, bool utf8 = false);

// 10^n for 0 <= n <= 18.
std::int64_t pow10_i64(int n);

// Exact decimal text ("-1234.5" at scale 2 gives "-1234.50").
std::string format_amount(std::int64_t units, int scale);
// The double nearest to units * 10^-scale, as its decimal text reads
// (0 <= scale <= 18).
double amount_to_double(std::int64_t units, int scale);
// A sum of amounts over several accounts or ledger lines: each amount and each account's own
// sum fits std::int64_t (the import checks them), such a sum may not. Every sum of that kind is
// carried in this width.
__extension__ using WideUnits = __int128;
// The same for such a sum.
double wide_amount_to_double(WideUnits units, int scale);

// A threshold as a whole number of millionths (0.05 gives 50000).
std::int64_t threshold_micro(double seuil_solde);

// |units| at `scale` >= threshold (in millionths), compared exactly.
bool passes_threshold(std::int64_t units, int scale, std::int64_t seuil_micro);

} // namespace brelvix
