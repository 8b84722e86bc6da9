/*
 * Turns stored cells back into display text and orders or selects account numbers. Pools and lists
 * hold texts as the file's raw bytes; field_text finds them by id and passes them through to_utf8,
 * which picks the decoder from the table's encoding, while dates and amounts are formatted from
 * their numbers. Account numbers are compared and matched on the raw bytes. compte_num_less relies
 * on numeric_compte_num being settled before any sort that uses it.
 */
#include "brelvix/fec_table.h"

#include "brelvix/error.h"
#include "core/utf8.h"

#include <cstring>

namespace brelvix {

std::string_view column_name(Col c)
{
    // Indexed by the value of Col, so both must keep the same order.
    static constexpr std::string_view kNames[kColCount] = {
        "JournalCode", "JournalLib", "EcritureDate", "CompteNum", "CompteLib", "CompAuxNum",
        "CompAuxLib",  "PieceRef",   "EcritureLib",  "Debit",     "Credit",    "EcritureLet"};
    return kNames[static_cast<int>(c)];
}

void FecTable::require(Col c) const
{
    if (!has(c))
        throw Error(missing_column_text(column_name(c)));
}

std::string FecTable::field_text(size_t i, Col c) const
{
    if (!has(c))
        return {};
    switch (c) {
    case Col::JournalCode:
        return text(Pool::JournalCode, journal_code[i]);
    case Col::JournalLib:
        return text(Pool::JournalLib, journal_lib[i]);
    case Col::CompteNum:
        return text(Pool::CompteNum, compte_num[i]);
    case Col::CompteLib:
        return text(Pool::CompteLib, compte_lib[i]);
    case Col::CompAuxNum:
        return text(Pool::CompAuxNum, comp_aux_num[i]);
    case Col::CompAuxLib:
        return text(Pool::CompAuxLib, comp_aux_lib[i]);
    case Col::PieceRef:
        return text(Pool::PieceRef, piece_ref[i]);
    case Col::EcritureLib:
        return text(Pool::EcritureLib, ecriture_lib[i]);
    case Col::EcritureDate:
        return format_iso_date(date[i]);
    case Col::Debit:
        // A missing amount is stored as 0, like a real zero. The flag separates them: "" for the
        // first, "0.00" at scale 2 for the second.
        return debit_missing(i) ? std::string() : format_amount(debit[i], amount_scale);
    case Col::Credit:
        return credit_missing(i) ? std::string() : format_amount(credit[i], amount_scale);
    case Col::EcritureLet:
        break;
    }
    return {};
}

std::string latin1_to_utf8(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size() + raw.size() / 8);
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Latin-1 bytes equal their code points, so two bytes are enough: 0xE9 becomes 0xC3
            // 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_checked(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
    const size_t n = raw.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        size_t len = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms, and bytes from 0xF5 on would pass
        // U+10FFFF. These and stray continuation bytes leave len at 0 and are rejected below.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The lead byte alone does not exclude overlong forms, surrogates or values past U+10FFFF:
        // E0 80 80 decodes to 0, ED A0 80 to U+D800.
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (ok) {
            out.append(raw.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD"; // replacement character
            // Moving on by one byte keeps a valid character that follows a broken one: E2 82 41
            // gives two replacement characters, then "A".
            ++i;
        }
    }
    return out;
}

size_t first_invalid_utf8(std::string_view raw)
{
    // The top bit of each byte; the mask reads the same in either byte order.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    const size_t n = raw.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, raw.data() + i, 8);
            if ((w & kHighBits) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Only a first guess from the lead byte: a stray 0x80 also gets 2, and the check of the
        // slice has to refuse it. A slice that passes is one whole character, so i lands on the
        // start of the next.
        const size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (core::utf8::find_invalid(raw.substr(i, len)) != std::string_view::npos)
            return i;
        i += len;
    }
    return std::string_view::npos;
}

std::string FecTable::to_utf8(std::string_view raw) const
{
    return encoding == Encoding::Utf8 ? utf8_checked(raw) : latin1_to_utf8(raw);
}

bool FecTable::compte_num_less(std::string_view a, std::string_view b) const
{
    if (numeric_compte_num) {
        auto strip = [](std::string_view s) {
            size_t k = 0;
            // The last digit stays, so "000" becomes "0" and not an empty text.
            while (k + 1 < s.size() && s[k] == '0')
                ++k;
            return s.substr(k);
        };
        const std::string_view x = strip(a), y = strip(b);
        // Without leading zeros the longer number is the larger, and equal lengths compare as
        // text. "0512" comes before "6000" as 3 digits against 4, and no number is too long, since
        // none is converted to an integer.
        if (x.size() != y.size())
            return x.size() < y.size();
        if (x != y)
            return x < y;
    }
    // Numbers of equal value fall back to their text, "0401" before "401", so different texts
    // never tie.
    return a < b;
}

std::vector<char> accounts_under(const FecTable& df, std::string_view prefix)
{
    const StringPool& pool = df.pool(Pool::CompteNum);
    std::vector<char> under(pool.size(), 0);
    // Id 0 stands for an empty field and stays 0 even under an empty prefix. Testing each distinct
    // number once lets callers look up an entry by its compte_num id.
    for (std::uint32_t id = 1; id < pool.size(); ++id)
        under[id] = under_prefix(pool.view(id), prefix) ? 1 : 0;
    return under;
}

} // namespace brelvix
