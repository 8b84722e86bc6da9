/*
 * Converts between UTF-8 bytes and code points, and finds or replaces bytes that are not well
 * formed. Reading goes through sequence_at, which judges the sequence at one position for decode,
 * find_invalid and well_formed_at. It reports a length of at least 1 even for bad bytes, which
 * keeps the loops of its callers moving. Writing goes through append, which encode calls for each
 * code point; repair joins both directions when find_invalid reports a position.
 */
#include "core/utf8.h"

#include <cstdint>

namespace core::utf8 {

namespace {

// Length of the well-formed sequence starting at `pos`, or of its longest
// well-formed prefix (0 meaning the lead byte itself is invalid), through
// `valid`. Ranges of the second byte follow the Unicode table of well-formed
// byte sequences, which excludes overlongs, surrogates and values past U+10FFFF.
std::size_t sequence_at(std::string_view s, std::size_t pos, bool& valid, char32_t& cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        valid = true;
        cp = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        // A smaller second byte would give a value below 0x800, which fits in two bytes. The
        // narrowed bounds for 0xED, 0xF0 and 0xF4 work likewise.
        lo = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3;
        hi = 0x9F;
    } else if (lead == 0xF0) {
        length = 4;
        lo = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        hi = 0x8F;
    } else {
        valid = false;
        return 1;
    }
    // Keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and 4.
    cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= s.size()) {
            valid = false;
            return k;
        }
        const std::uint8_t b = byte(pos + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            valid = false;
            // The offending byte is not counted, so the caller reads it afresh as a lead byte: E2
            // 82 41 decodes to U+FFFD and then "A".
            return k;
        }
        // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    valid = true;
    return length;
}

} // namespace

std::u32string decode(std::string_view text)
{
    std::u32string out;
    // A sequence takes at least one byte, so the byte count is an upper bound on the code points.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = false;
        char32_t cp = 0;
        pos += sequence_at(text, pos, valid, cp);
        out.push_back(valid ? cp : U'\uFFFD');
    }
    return out;
}

// The caller passes a valid scalar value; the range is not checked here. U+00E9 takes the second
// branch and gives C3 A9.
void append(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        append(out, cp);
    }
    return out;
}

std::size_t find_invalid(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = false;
        char32_t cp = 0;
        const std::size_t length = sequence_at(text, pos, valid, cp);
        if (!valid) {
            return pos;
        }
        pos += length;
    }
    return std::string_view::npos;
}

std::size_t well_formed_at(std::string_view text, std::size_t pos, char32_t& cp)
{
    if (pos >= text.size())
        return 0;
    bool valid = false;
    const std::size_t length = sequence_at(text, pos, valid, cp);
    // On 0, cp may hold a partial value, so callers must test the length before using it.
    return valid ? length : 0;
}

std::string repair(std::string_view text)
{
    if (find_invalid(text) == std::string_view::npos) {
        return std::string(text);
    }
    return encode(decode(text));
}

bool is_ascii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace core::utf8
