// How the to-do processor reads typed texts: upper-casing that changes nothing but case, and
// decimal numbers as people type them.
#include "update_formula/text_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace update_formula::detail {
namespace {

TEST(TextRules, UpperCasingKeepsEveryCharacterItDoesNotChange)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"done", "DONE"},
        {"\xEF\xBB\xBF"
         "done",
         "\xEF\xBB\xBF"
         "DONE"},                                 // a leading U+FEFF stays
        {"do\xEF\xBB\xBFne", "DO\xEF\xBB\xBFNE"}, // and one inside
        {"pr\xC3\xA9vu", "PR\xC3\x89VU"},         // é
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},                                    // ß has a two-letter upper case
        {"\xEF\xAC\x81n", "FIN"},                       // the ligature ﬁ
        {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 OK"}, // beyond the BMP
        {"caf\xC3", "CAF\xC3"},                         // a cut sequence stays a byte
        {"a\xFF"
         "b\x80",
         "A\xFF"
         "B\x80"},                          // bytes that are not UTF-8
        {"\xED\xA0\x80x", "\xED\xA0\x80X"}, // an encoded surrogate
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(upper(text), expected) << text;
}

TEST(TextRules, AStatusCountsAsDoneOnlyWhenItsTextIsDone)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" done ", "DONE"},
        {"\xC2\xA0"
         "Done\xE2\x80\x83",
         "DONE"}, // Unicode blanks are trimmed
        {"\xEF\xBB\xBF"
         "done",
         "\xEF\xBB\xBF"
         "DONE"}, // U+FEFF is no blank: not DONE
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalised_text(xlsx::CellValue{text}), expected) << text;
}

TEST(TextRules, DecimalsAsTyped)
{
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"22.5", 22.5},
        {" 30 ", 30.0},
        {"1e3", 1000.0},
        {"+.5", 0.5},
        {"1_0.5", 10.5},
        {"1e-400", 0.0}, // too small for a double: zero, not invalid
        {"0.0001e-400", 0.0},
        {"123e-420", 0.0},
        {"4.9e-324", 4.9e-324}, // the smallest double is still itself
        {"1e-99999999999999999999999", 0.0},
        {"1e400", std::nullopt}, // too large is no duration
        {"1" + std::string(400, '0') + "e-10", std::nullopt},
        {"1e99999999999999999999999", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"22,5", std::nullopt},
        {"1e", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<double> got = parse_decimal(text);
        ASSERT_EQ(got.has_value(), expected.has_value()) << text;
        if (got) {
            EXPECT_EQ(*got, *expected) << text;
        }
    }
    const std::optional<double> negative_zero = parse_decimal("-1e-400");
    ASSERT_TRUE(negative_zero);
    EXPECT_EQ(*negative_zero, 0.0);
    EXPECT_TRUE(std::signbit(*negative_zero));
}

} // namespace
} // namespace update_formula::detail
