#include "core/sheet_text.h"

#include <gtest/gtest.h>

#include <string>

namespace core::sheet_text {
namespace {

// The stored form of texts that the report's cleaning or the workbook's
// setter never hand over, and which texts read from other files may hold:
// control characters, noncharacters, bytes that are no UTF-8. Each reads
// back as the text, without its broken bytes.
TEST(SheetText, WhatXmlCannotHoldIsStoredAsAnEscape)
{
    struct Case {
        std::string text;
        std::string stored;
        std::string read;
    };
    const Case cases[] = {
        {"", "", ""},
        {std::string("nul\0", 4), "nul_x0000_", std::string("nul\0", 4)},
        {"\x01_x0041_\x1F", "_x0001__x005F_x0041__x001F_", "\x01_x0041_\x1F"},
        {"non \xEF\xBF\xBE ni \xEF\xBF\xBF", "non _xFFFE_ ni _xFFFF_",
         "non \xEF\xBF\xBE ni \xEF\xBF\xBF"},
        {"_\xFFx0041_", "_x005F_x0041_", "_x0041_"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped(c.text), c.stored) << c.stored;
        EXPECT_EQ(unescaped(c.stored), c.read) << c.stored;
    }
}

TEST(SheetText, AnEscapeIsAnUnderscoreXFourHexDigitsAndAnUnderscore)
{
    EXPECT_TRUE(begins_escape("_x0041_", 0));
    EXPECT_TRUE(begins_escape("a_xbEeF_", 1));
    EXPECT_FALSE(begins_escape("a_xbEeF_", 0));
    EXPECT_FALSE(begins_escape("_X0041_", 0));
    EXPECT_FALSE(begins_escape("_x041_", 0));
    EXPECT_FALSE(begins_escape("_x0041", 0));
    EXPECT_FALSE(begins_escape("_x0041_", 7));
    EXPECT_FALSE(begins_escape("_x0041_", 100));
}

} // namespace
} // namespace core::sheet_text
