#include "core/emoji.h"

#include "core/emoji_table.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>

namespace core {
namespace {

using emoji_data::CodePointRange;
using emoji_data::EmojiEntry;
using emoji_data::kEmojiTable;
using emoji_data::kLongestEmojiName;
using emoji_data::kNameCharRanges;

constexpr char kDelimiter = ':';

constexpr bool is_name_char_slow(char32_t cp)
{
    const auto* it = std::upper_bound(
        std::begin(kNameCharRanges), std::end(kNameCharRanges), cp,
        [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return it != std::begin(kNameCharRanges) && cp <= std::prev(it)->last;
}

// Names are mostly ASCII; a flat table keeps the common case to one load.
constexpr std::array<bool, 128> kAsciiNameChar = [] {
    std::array<bool, 128> table{};
    for (char32_t cp = 0; cp < 128; ++cp) {
        table[cp] = is_name_char_slow(cp);
    }
    return table;
}();

bool is_name_char(char32_t cp)
{
    return cp < 128 ? kAsciiNameChar[cp] : is_name_char_slow(cp);
}

// Decodes one UTF-8 sequence at text[pos]. Returns its length, or 0 when the
// bytes there are not well-formed UTF-8 (such bytes never belong to a name).
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) {
            return 0;
        }
        cp = (cp << 6) | (byte(i) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// End of the run of name characters starting at pos.
std::size_t scan_name(std::string_view text, std::size_t pos, bool& ascii)
{
    ascii = true;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t length = decode_utf8(text, pos, cp);
        if (length == 0 || !is_name_char(cp)) {
            break;
        }
        ascii = ascii && cp < 128;
        pos += length;
    }
    return pos;
}

const EmojiEntry* find_exact(std::string_view name)
{
    if (name.size() > kLongestEmojiName) {
        return nullptr;
    }
    const auto* it = std::lower_bound(
        std::begin(kEmojiTable), std::end(kEmojiTable), name,
        [](const EmojiEntry& entry, std::string_view value) { return entry.name < value; });
    return it != std::end(kEmojiTable) && it->name == name ? it : nullptr;
}

// Names are compared in compatibility-composed form, so a name written with
// full-width letters, ligatures or combining accents finds its emoji too.
const EmojiEntry* find(std::string_view name, bool ascii)
{
    if (ascii) {
        return find_exact(name); // ASCII is already in that form
    }
    const QByteArray normalized =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
            .normalized(QString::NormalizationForm_KC)
            .toUtf8();
    return find_exact(
        std::string_view(normalized.constData(), static_cast<std::size_t>(normalized.size())));
}

} // namespace

std::string emojize(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0; // text before this offset is already in out
    std::size_t pos = text.find(kDelimiter);
    while (pos != std::string_view::npos) {
        bool ascii = true;
        const std::size_t name_end = scan_name(text, pos + 1, ascii);
        if (name_end == pos + 1 || name_end == text.size() || text[name_end] != kDelimiter) {
            // No shortcode opens here; the next chance is the next colon, which
            // may be the one that ended the scan.
            pos = text.find(kDelimiter, name_end);
            continue;
        }
        // A shortcode, known or not, consumes both of its colons.
        const std::string_view name = text.substr(pos + 1, name_end - pos - 1);
        if (const EmojiEntry* entry = find(name, ascii)) {
            out.append(text.substr(copied, pos - copied));
            out.append(entry->emoji);
            copied = name_end + 1;
        }
        pos = text.find(kDelimiter, name_end + 1);
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace core
