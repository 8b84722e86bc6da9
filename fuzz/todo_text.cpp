// The to-do processor's reading of typed texts: trimming, first word, upper case, numbers and
// priorities, with the promises they make to each other.
#include "support.h"

#include "update_formula/text_rules.h"

#include <cmath>

namespace td = update_formula::detail;

// Reads one fuzzed text with each td function in turn and calls fuzz::fail when a result breaks a
// rule or contradicts another result. The string functions come first, then the two number
// readers, and last the priority, which is held against the whole number read before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(fuzz::as_text(data, size));

    const std::string stripped = td::strip(text);
    if (td::strip(stripped) != stripped)
        fuzz::fail("strip is not idempotent");
    const std::string word = td::first_word(text);
    // Compares only the first word.size() characters, so an empty word passes and a word longer
    // than the trimmed text fails.
    if (stripped.compare(0, word.size(), word) != 0)
        fuzz::fail("the first word is not where the trimmed text begins");
    if (td::first_word(word) != word)
        fuzz::fail("the first word of the first word differs");
    const std::string upper = td::upper(text);
    if (td::upper(upper) != upper)
        fuzz::fail("upper is not idempotent");
    if (td::normalised_text(xlsx::CellValue{text}) != td::strip(upper))
        fuzz::fail("normalised_text differs from strip(upper)");

    const auto whole = td::parse_whole_number(text);
    const auto decimal = td::parse_decimal(text);
    if (decimal && !std::isfinite(*decimal))
        fuzz::fail("parse_decimal gives a value that is not finite");
    if (whole) {
        if (!decimal)
            fuzz::fail("a whole number is not a decimal");
        // A double holds every integer up to 2^53 exactly; past that, 9007199254740993 becomes
        // 9007199254740992, so the two readings are compared only inside this range.
        constexpr std::int64_t kExact = std::int64_t{1} << 53;
        if (*whole > -kExact && *whole < kExact && *decimal != static_cast<double>(*whole))
            fuzz::fail("the whole and the decimal reading differ");
    }

    const auto priority = td::cell_priority(xlsx::CellValue{text});
    if (priority && (*priority < 1 || *priority > 3))
        fuzz::fail("a priority outside 1 to 3");
    // A text read as 2 must give priority 2, one read as 4 none; the range test also keeps the
    // cast to int from overflowing.
    if (priority !=
        (whole && *whole >= 1 && *whole <= 3 ? std::optional<int>(int(*whole)) : std::nullopt))
        fuzz::fail("the priority of a text is not its whole number");
    if (decimal) {
        const auto p = td::cell_priority(xlsx::CellValue{*decimal});
        if (p && (*p < 1 || *p > 3))
            fuzz::fail("a priority outside 1 to 3");
        // The result is dropped: the call only has to return.
        td::normalised_text(xlsx::CellValue{*decimal});
    }
    return 0;
}
