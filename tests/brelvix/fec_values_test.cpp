/*
 * Checks the reading of amounts and dates from an entry file's text, and the way back to text and
 * doubles. An amount is signed digits with a count of decimals, so "12,5" is 125 with 1 decimal; a
 * date is a count of days with 1970-01-01 as day 0. The fixed tables settle what format_amount
 * writes, and the random run then feeds its output to strtod to judge amount_to_double, so a
 * mistake in the formatting would mislead that run too. The tests share no state and may run in
 * any order.
 */
#include "brelvix/fec_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace brelvix;
using Status = ParsedAmount::Status;

TEST(ParseFecAmount, ReadsCommaPointSignAndPaddedForms)
{
    struct Case {
        const char* text;
        std::int64_t digits;
        int decimals;
    };
    // Zeros ending the fraction are dropped, so "12.50" is 125 with 1 decimal and "0,00" is 0 with
    // none. At most six decimals are kept: 1,1234565 is an exact tie and stays on the even
    // 1123456, 1,1234575 goes up to 1123458, and 1,12345651 lies past the tie and goes up to
    // 1123457. A positive exponent does not make the count of decimals negative: "1E5" is 100000
    // with 0 decimals.
    const Case cases[] = {
        {"1234,56", 123456, 2},
        {"-12,5", -125, 1},
        {"0,00", 0, 0},
        {"12.50", 125, 1},
        {"100", 100, 0},
        {",5", 5, 1},
        {"5,", 5, 0},
        {"+7,10", 71, 1},
        {" 000000000001437,12", 143712, 2},
        {"-000000000001437,12", -143712, 2},
        {"0,0500000", 5, 2},
        {"1,1234565", 1123456, 6}, // half to even beyond six decimals
        {"1,1234575", 1123458, 6},
        {"1,12345651", 1123457, 6},
        {"1.84963e3", 184963, 2}, // an exponent moves the mark, exactly
        {"1849,63e0", 184963, 2},
        {"1E5", 100000, 0},
        {"-2,5e-3", -25, 4},
        {"5.e1", 50, 0},
        {"1,1234565e0", 1123456, 6},
        {"12345,65e-4", 1234565, 6},
        {"0e9999999999", 0, 0},
        {"1849,63\xA0", 184963, 2}, // the no-break space of a Latin-1 file
        {"\xA0\x85 12,5\t\x1F", 125, 1},
    };
    for (const Case& c : cases) {
        const ParsedAmount a = parse_fec_amount(c.text);
        EXPECT_EQ(a.status, Status::Ok) << c.text;
        EXPECT_EQ(a.digits, c.digits) << c.text;
        EXPECT_EQ(a.decimals, c.decimals) << c.text;
    }
}

TEST(ParseFecAmount, RejectsThousandSeparatorsAndNonNumbers)
{
    // Called with one argument, the parser takes bytes as Latin-1. "12\xC2\xA0" therefore fails,
    // since C2 is then a letter and not half of a no-break space. A lone blank is Invalid, unlike
    // the empty text, which is Missing.
    for (const char* text :
         {"1 234,56", "1.234,56", "12,5a", "abc", "-", ",", " ", "1,2,3", "nan", "inf", "1_000",
          "--1", "1e", "e5", "1e+", "1e5e", "1e5,0", "1,5\xA0x", "12\xC2\xA0"})
        EXPECT_EQ(parse_fec_amount(text).status, Status::Invalid) << text;
    EXPECT_EQ(parse_fec_amount("12,5\xC2\xA0", true).digits, 125) << "no-break space in UTF-8";
    // The literal is cut in two because a hex escape takes every hex digit that follows it:
    // "\x8512" would be read as one escape.
    EXPECT_EQ(parse_fec_amount("\xC2\x85"
                               "12",
                               true)
                  .status,
              Status::Ok);
    EXPECT_EQ(parse_fec_amount("12\xA0", true).status, Status::Invalid)
        << "a lone A0 byte is no blank in UTF-8";
    // 10^19 is past the largest 64-bit integer, about 9.22 * 10^18. The next exponent does not
    // even fit 32 bits and must still end as TooLarge; with a zero before it, as in "0e9999999999"
    // above, the size of the exponent does not matter.
    EXPECT_EQ(parse_fec_amount("1e19").status, Status::TooLarge);
    EXPECT_EQ(parse_fec_amount("1e99999999999").status, Status::TooLarge);
    EXPECT_EQ(parse_fec_amount("").status, Status::Missing);
    EXPECT_EQ(parse_fec_amount("1234567890123456789012").status, Status::TooLarge);
}

TEST(ParseFecDate, ReadsOnlyEightDigitCalendarDates)
{
    EXPECT_EQ(parse_fec_date("20230101"), days_from_civil(2023, 1, 1));
    EXPECT_EQ(parse_fec_date("20240229"), days_from_civil(2024, 2, 29));
    EXPECT_EQ(parse_fec_date("19700101"), 0);
    // Each failure gives the same kNoDate, be it a wrong length, a stray character or a day the
    // calendar lacks. 20230229 fails where 20240229 passes, as 2023 is no leap year. 00010101 is
    // well formed but lies outside the range tested below.
    for (const char* text : {"", "2023-01-01", "20230230", "20230229", "20231301", "20230100",
                             "2023011", "202301011", " 20230101", "2023010a", "00010101"})
        EXPECT_EQ(parse_fec_date(text), kNoDate) << text;
}

// A signed 64-bit count of nanoseconds spans about 292 years on either side of 1970. A day is
// accepted only if its midnight falls in that span, so the first day is 1677-09-22 and the last
// 2262-04-11.
TEST(ParseFecDate, HoldsTheDaysOfANanosecondTimeStampToTheDay)
{
    // Midnight of 1677-09-21 lies before the first time stamp (00:12:43 that
    // day); midnight of 2262-04-11 lies before the last one.
    EXPECT_EQ(parse_fec_date("16770921"), kNoDate);
    EXPECT_EQ(parse_fec_date("16770922"), days_from_civil(1677, 9, 22));
    EXPECT_EQ(parse_fec_date("16771231"), days_from_civil(1677, 12, 31));
    EXPECT_EQ(parse_fec_date("22620101"), days_from_civil(2262, 1, 1));
    EXPECT_EQ(parse_fec_date("22620411"), days_from_civil(2262, 4, 11));
    EXPECT_EQ(parse_fec_date("22620412"), kNoDate);
    EXPECT_EQ(parse_fec_date("16000101"), kNoDate);
    EXPECT_EQ(parse_fec_date("99991231"), kNoDate);
}

TEST(FecDates, RoundTripThroughTheCivilCalendar)
{
    // Steps of 37 days land on shifting days of the month. The range crosses the end of February
    // in 1900, which has no 29th, and in 2000, which has one.
    for (Day d = days_from_civil(1900, 1, 1); d < days_from_civil(2100, 1, 1); d += 37) {
        int y;
        unsigned m, dd;
        civil_from_days(d, y, m, dd);
        EXPECT_EQ(days_from_civil(y, m, dd), d);
    }
    EXPECT_EQ(format_iso_date(days_from_civil(2024, 12, 31)), "2024-12-31");
    EXPECT_EQ(format_iso_date(kNoDate), "");
}

TEST(FecAmounts, FormatAndThresholdAreExact)
{
    EXPECT_EQ(format_amount(-123450, 2), "-1234.50");
    EXPECT_EQ(format_amount(5, 2), "0.05");
    EXPECT_EQ(format_amount(7, 0), "7");
    EXPECT_DOUBLE_EQ(amount_to_double(-1250, 2), -12.5);

    // The threshold is held in millionths, so amounts of any scale up to six decimals compare as
    // integers. 5 at scale 2 is 50000 millionths and just passes, while 4 is 40000 and fails. The
    // sign of the amount is ignored, and a value equal to the threshold passes.
    const std::int64_t seuil = threshold_micro(0.05);
    EXPECT_EQ(seuil, 50000);
    EXPECT_TRUE(passes_threshold(5, 2, seuil));
    EXPECT_TRUE(passes_threshold(-5, 2, seuil));
    EXPECT_FALSE(passes_threshold(4, 2, seuil));
    EXPECT_FALSE(passes_threshold(49999, 6, seuil));
    EXPECT_TRUE(passes_threshold(1, 0, seuil)) << "a whole unit reaches 0.05";
    EXPECT_FALSE(passes_threshold(0, 0, seuil));
    EXPECT_TRUE(passes_threshold(15250000, 2, threshold_micro(152500)));
    EXPECT_FALSE(passes_threshold(15249999, 2, threshold_micro(152500)));
}

// The double an amount is shown as is the one nearest to its exact decimal value, as the C
// library reads the decimal text; past 2^53 units a conversion of the units first would round
// twice.
TEST(FecAmounts, AnAmountIsTheDoubleNearestToItsDecimalValue)
{
    struct Case {
        std::int64_t units;
        int scale;
        const char* decimal;
        double nearest;
    };
    // 9007199254740993 is 2^53 + 1, halfway between two doubles; the tie goes to the even one,
    // 9007199254740992. The smallest 64-bit value is here because its magnitude does not fit the
    // signed type.
    const Case cases[] = {
        {9999999999999999, 2, "99999999999999.99", 99999999999999.98},
        {12345678901234567, 2, "123456789012345.67", 123456789012345.67},
        {900719925474099300, 2, "9007199254740993.00", 9007199254740992.0},
        {-900719925474099300, 2, "-9007199254740993.00", -9007199254740992.0},
        {9007199254740993, 0, "9007199254740993", 9007199254740992.0},
        {9007199254740993, 6, "9007199254.740993", 9007199254.740993},
        {std::numeric_limits<std::int64_t>::max(), 2, "92233720368547758.07", 92233720368547758.07},
        {std::numeric_limits<std::int64_t>::min(), 2, "-92233720368547758.08",
         -92233720368547758.08},
        {123456789012345678, 4, "12345678901234.5678", 12345678901234.5678},
        {-1250, 2, "-12.50", -12.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_amount(c.units, c.scale), c.decimal);
        // EXPECT_EQ on doubles is meant: a result one step away from the nearest double must fail.
        EXPECT_EQ(amount_to_double(c.units, c.scale), std::strtod(c.decimal, nullptr)) << c.decimal;
        EXPECT_EQ(amount_to_double(c.units, c.scale), c.nearest) << c.decimal;
        EXPECT_EQ(wide_amount_to_double(c.units, c.scale), c.nearest) << c.decimal;
    }

    // Units of every size at every scale, against the decimal text.
    std::mt19937_64 random(20261217);
    for (int k = 0; k < 200000; ++k) {
        // Drawing the bit length first gives small amounts the same weight as large ones. At most
        // 63 bits survive the shift, so the value is not negative and its negation cannot
        // overflow.
        const int bits = 1 + static_cast<int>(random() % 63);
        auto units = static_cast<std::int64_t>(random() >> (64 - bits));
        if (random() % 2 == 0)
            units = -units;
        const int scale = static_cast<int>(random() % (kMaxScale + 1));
        const std::string decimal = format_amount(units, scale);
        // ASSERT stops at the first mismatch instead of reporting up to 200000 of them.
        ASSERT_EQ(amount_to_double(units, scale), std::strtod(decimal.c_str(), nullptr)) << decimal;
    }

    // Sums past the range of 64-bit units.
    const WideUnits past = WideUnits{std::numeric_limits<std::int64_t>::max()} * 1000 + 999;
    // The units are 9223372036854775807999: two decimals put the mark before 99, six before
    // 807999.
    EXPECT_EQ(wide_amount_to_double(past, 2), std::strtod("92233720368547758079.99", nullptr));
    EXPECT_EQ(wide_amount_to_double(-past, 6), std::strtod("-9223372036854775.807999", nullptr));
}

} // namespace
