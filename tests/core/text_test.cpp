#include "core/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace core {
namespace {

struct Case {
    std::string_view input;
    std::string_view expected;
};

// Expected values are what strip(), lower(), NFKD, dropping combining marks
// and split()/join give in Python 3.11 (Unicode 14).
const Case kNormalizeCases[] = {
    {"", ""},
    {"   ", ""},
    {"\011\012\u00a0\u3000", ""},
    {"  Éléphant   Bleu ", "elephant bleu"},
    {"ÉCOLE-Nord", "ecole-nord"},
    {"ﬁn", "fin"},
    {"ＣＡＦＥ", "cafe"},
    {"\011A\u00a0 b\012", "a b"},
    {"𝐀bc", "Abc"},
    {"Straße", "straße"},
    {"Œuvre", "œuvre"},
    {"Nord-Est", "nord-est"},
    {"nord est", "nord est"},
    {"\u0301\u0300\u0327", ""},
    {"İstanbul", "istanbul"},
    {"K", "k"},
    {"Ⅳ Louis", "iv louis"},
    {"x² ½", "x2 1⁄2"},
    {"café", "cafe"},
    {"cafe\u0301", "cafe"},
    {"Æsir Øre", "æsir øre"},
    {"O'Brien & Co.", "o'brien & co."},
    {"ΟΔΟΣ", "οδος"},
    {"ΣΟΣ Σ", "σος σ"},
    {"ΑΣ.", "ας."},
    {"a¨b", "a b"},
    {"\034 a \037", "a"},
    {"a\u200bb", "a\u200bb"},
    {"a\u180eb", "a\u180eb"},
    {"ẞ", "ß"},
    {"Société  Générale\u2003SA", "societe generale sa"},
    {"한글", "한글"},
    {"① ㎡", "1 m2"},
    {"MIXED Case 123", "mixed case 123"},
    {"A\u0085B\u2028C", "a b c"},
};

template <typename Cases, typename Function> void expect_all(const Cases& cases, Function function)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(function(c.input), c.expected);
    }
}

TEST(NormalizeText, MatchesTheReferenceNormalisation)
{
    expect_all(kNormalizeCases, normalize_text);
}

TEST(NormalizeText, HandlesContextsTheTableLeavesOut)
{
    const Case cases[] = {
        // A capital sigma lower-cases to ς (U+03C2) after a letter when no
        // letter follows, ignoring marks in between; to σ elsewhere.
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
        {"\u03a3\u039f\u03a3 \u03a3", "\u03c3\u03bf\u03c2 \u03c3"},
        {"\u0391\u03a3\u0301", "\u03b1\u03c2"},
        {"\u0391\u03a3\u0391", "\u03b1\u03c3\u03b1"},
        // U+FEFF is an ordinary format character here, not a byte-order mark.
        {"a\uFEFFb", "a\uFEFFb"},
        {"\uFEFF", "\uFEFF"},
        // Invalid bytes become replacement characters.
        {"Caf\xc3", "caf\uFFFD"},
        {"\xed\xa0\x80 X", "\uFFFD\uFFFD\uFFFD x"},
        // The ASCII fast path and the general path (taken because of the
        // no-break space) agree.
        {" \tDupont\x0b et  FILS\x1d", "dupont et fils"},
        {" \tDupont\x0b et\u00a0 FILS\x1d", "dupont et fils"},
    };
    expect_all(cases, normalize_text);
}

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceAtBothEndsOnly)
{
    const Case cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"  a  b  ", "a  b"},
        {"\u00a0\u2003Caf\u00e9\u3000", "Caf\u00e9"},
        {"\u200bx\u200b", "\u200bx\u200b"}, // zero-width space is not white space
        {"\x1c\x1fx\u0085", "x"},
        {"\u00e9", "\u00e9"},
    };
    expect_all(cases, trim_unicode);
}

TEST(AsciiLower, LowersAsciiLettersOnly)
{
    EXPECT_EQ(ascii_lower("FR_fr-ABC 123"), "fr_fr-abc 123");
    EXPECT_EQ(ascii_lower("\u00c9T\u00c9"), "\u00c9t\u00c9");
}

TEST(UnicodeCase, MapsEveryScriptWithoutLocale)
{
    const Case lower[] = {
        {"", ""},
        {"MIXED Case 123", "mixed case 123"},
        {"\u00c9COLE \u00c0 PARIS", "\u00e9cole \u00e0 paris"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3"},
        {"\u00df", "\u00df"},
        {"\xff", "\ufffd"}, // an invalid byte is replaced, never kept
    };
    expect_all(lower, unicode_lower);
    const Case upper[] = {
        {"caf\u00e9", "CAF\u00c9"},
        {"Stra\u00dfe", "STRASSE"}, // full mapping: one letter becomes two
        {"\ufb01n", "FIN"},
        // Characters upper-casing leaves alone stay byte for byte.
        {"\uFEFF" "done", "\uFEFF" "DONE"},
        {"a\xff" "b\xc3", "A\xff" "B\xc3"},
    };
    expect_all(upper, unicode_upper);
}

TEST(ReplaceAll, ReplacesEveryByte)
{
    EXPECT_EQ(replace_all("a\\b\\\\c", '\\', '/'), "a/b//c");
    EXPECT_EQ(replace_all("nord-est-", '-', ' '), "nord est ");
    EXPECT_EQ(replace_all("", '-', ' '), "");
}

} // namespace
} // namespace core
