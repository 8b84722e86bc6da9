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
        // An escape written for what follows closes what stood before it.
        {"_x0041\x01", "_x005F_x0041_x0001_", "_x0041\x01"},
        {"_xDC00\xEF\xBF\xBE", "_x005F_xDC00_xFFFE_", "_xDC00\xEF\xBF\xBE"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped(c.text), c.stored) << c.stored;
        EXPECT_EQ(unescaped(c.stored), c.read) << c.stored;
    }
}

// Every text made of underscores, x, a hex digit and a character XML cannot
// hold, up to nine of them, is read back as it was before it was stored.
TEST(SheetText, EveryShortTextReadsBackAsItWasStored)
{
    const char alphabet[] = {'_', 'x', '0', '\x01'};
    std::string text;
    std::size_t failures = 0;
    for (std::size_t length = 1; length <= 9; ++length) {
        std::size_t count = 1;
        for (std::size_t k = 0; k < length; ++k)
            count *= 4;
        text.assign(length, '_');
        for (std::size_t n = 0; n < count; ++n) {
            for (std::size_t k = 0, rest = n; k < length; ++k, rest /= 4)
                text[k] = alphabet[rest % 4];
            if (unescaped(escaped(text)) != text && ++failures <= 5)
                ADD_FAILURE() << escaped(text);
        }
    }
    EXPECT_EQ(failures, 0u);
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
