/*
 * Cuts UTF-8 text into words by testing its bytes for white space directly. split_words alternates
 * between skipping a run of blanks and scanning to the next one, both through space_length, which
 * tells how many bytes a blank takes. The parts are views into the caller's text, which must
 * outlive them.
 */
#include "commands/words.h"

namespace commands {

namespace {

// The length in bytes of the white-space character at text[pos], or 0.
std::size_t space_length(std::string_view text, std::size_t pos)
{
    // Bytes past the end read as 0, which matches no second or third byte tested below, so a blank
    // cut off by the end is no blank.
    const auto byte = [&](std::size_t i) {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
    };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        return (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D) || (b0 >= 0x1C && b0 <= 0x1F)) ? 1 : 0;
    }
    const unsigned b1 = byte(1);
    const unsigned b2 = byte(2);
    if (b0 == 0xC2) {
        return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0; // U+0085, U+00A0
    }
    if (b0 == 0xE1) {
        return (b1 == 0x9A && b2 == 0x80) ? 3 : 0; // U+1680
    }
    if (b0 == 0xE2 && b1 == 0x80) {
        // U+2000..U+200A, U+2028, U+2029, U+202F
        return (b2 <= 0x8A && b2 >= 0x80) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
    }
    if (b0 == 0xE2 && b1 == 0x81) {
        return b2 == 0x9F ? 3 : 0; // U+205F
    }
    if (b0 == 0xE3) {
        return (b1 == 0x80 && b2 == 0x80) ? 3 : 0; // U+3000
    }
    return 0;
}

std::size_t skip_spaces(std::string_view text, std::size_t pos)
{
    while (pos < text.size()) {
        const std::size_t length = space_length(text, pos);
        if (length == 0) {
            break;
        }
        pos += length;
    }
    return pos;
}

} // namespace

std::vector<std::string_view> split_words(std::string_view text, std::size_t max_parts)
{
    std::vector<std::string_view> parts;
    if (max_parts == 0) {
        return parts;
    }
    std::size_t pos = skip_spaces(text, 0);
    while (pos < text.size()) {
        // The last part allowed takes the rest: "a  b c" with max_parts 2 gives "a" and "b c".
        if (parts.size() + 1 == max_parts) {
            parts.push_back(text.substr(pos));
            break;
        }
        std::size_t end = pos;
        while (end < text.size() && space_length(text, end) == 0) {
            // Single-byte steps are enough, as space_length returns 0 for a continuation byte
            // (0x80 to 0xBF) in first place.
            ++end;
        }
        parts.push_back(text.substr(pos, end - pos));
        pos = skip_spaces(text, end);
    }
    return parts;
}

} // namespace commands
