#include "core/sheet_text.h"

#include "core/utf8.h"

namespace core::sheet_text {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the escape at `at` (begins_escape holds).
char32_t escape_value(std::string_view text, std::size_t at)
{
    char32_t value = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k)
        value = value * 16 + static_cast<char32_t>(hex_digit(text[k]));
    return value;
}

constexpr std::size_t kEscapeSize = 7; // _xHHHH_

bool xml_char(char32_t cp)
{
    if (cp < 0x20)
        return cp == '\t' || cp == '\n' || cp == '\r';
    return cp != 0xFFFE && cp != 0xFFFF;
}

void append_escape(std::string& out, char32_t unit)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(unit >> shift) & 0xF];
    out += '_';
}

bool high_surrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool low_surrogate(char32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Whether "_xHHHH" begins at byte `at`: an escape but for its closing underscore.
bool escape_prefix(std::string_view text, std::size_t at)
{
    if (at >= text.size() || text.size() - at < kEscapeSize - 1 || text[at] != '_' ||
        text[at + 1] != 'x')
        return false;
    for (std::size_t k = at + 2; k < at + 6; ++k)
        if (hex_digit(text[k]) < 0)
            return false;
    return true;
}

// Whether the underscore at `at` must be stored as an escape: it begins one as the text
// stands, or "_xHHHH" is followed by a character that is itself stored as an escape, whose
// own leading underscore would close the sequence.
bool underscore_needs_escape(std::string_view text, std::size_t at)
{
    if (!escape_prefix(text, at))
        return false;
    char32_t next = 0;
    return utf8::well_formed_at(text, at + 6, next) > 0 && (next == '_' || !xml_char(next));
}

} // namespace

bool begins_escape(std::string_view text, std::size_t at)
{
    return escape_prefix(text, at) && text.size() - at >= kEscapeSize && text[at + 6] == '_';
}

std::string escaped(std::string_view text)
{
    // Broken bytes go first: dropped afterwards, they could join what is
    // around them into an escape.
    std::string whole;
    if (utf8::find_invalid(text) != std::string_view::npos) {
        whole.reserve(text.size());
        std::size_t pos = 0;
        while (pos < text.size()) {
            char32_t cp = 0;
            const std::size_t length = utf8::well_formed_at(text, pos, cp);
            if (length > 0)
                whole += text.substr(pos, length);
            pos += length > 0 ? length : 1;
        }
        text = whole;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (underscore_needs_escape(text, pos)) {
            append_escape(out, '_');
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = utf8::well_formed_at(text, pos, cp);
        if (xml_char(cp))
            out += text.substr(pos, length);
        else
            append_escape(out, cp);
        pos += length;
    }
    return out;
}

std::string unescaped(std::string_view stored)
{
    std::size_t pos = stored.find("_x");
    if (pos == std::string_view::npos)
        return std::string(stored);
    std::string out(stored.substr(0, pos));
    out.reserve(stored.size());
    while (pos < stored.size()) {
        if (!begins_escape(stored, pos)) {
            out += stored[pos++];
            continue;
        }
        char32_t unit = escape_value(stored, pos);
        pos += kEscapeSize;
        if (high_surrogate(unit) && begins_escape(stored, pos) &&
            low_surrogate(escape_value(stored, pos))) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (escape_value(stored, pos) - 0xDC00);
            pos += kEscapeSize;
        } else if (high_surrogate(unit) || low_surrogate(unit)) {
            unit = 0xFFFD;
        }
        utf8::append(out, unit);
    }
    return out;
}

} // namespace core::sheet_text
