#include "core/text.h"

#include "core/utf8.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace core {

namespace {

// White space as str.strip() and str.split() see it.
bool is_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_ascii_space(char c)
{
    return is_space(static_cast<unsigned char>(c));
}

char ascii_lower_char(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Lower case, compatibility decomposition and removal of combining marks,
// for one character. Doing this per character gives the same result as
// doing it on the whole text: decomposition never composes, canonical
// reordering only moves marks that are removed anyway, and the one
// context-dependent lower-case mapping (final sigma) is handled apart.
// One character as a QString. Built from UTF-16 units: the UCS-4 and UTF-8
// constructors would take U+FEFF for a byte-order mark and drop it.
QString one_char(char32_t c)
{
    char16_t units[2];
    qsizetype length = 1;
    if (c < 0x10000) {
        units[0] = static_cast<char16_t>(c);
    } else {
        units[0] = QChar::highSurrogate(c);
        units[1] = QChar::lowSurrogate(c);
        length = 2;
    }
    return QString(reinterpret_cast<const QChar*>(units), length);
}

std::u32string fold_char(char32_t c)
{
    const QString folded = one_char(c).toLower().normalized(QString::NormalizationForm_KD);
    std::u32string out;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t d = folded.at(i).unicode();
        if (QChar::isHighSurrogate(d) && i + 1 < folded.size()) {
            d = QChar::surrogateToUcs4(static_cast<char16_t>(d), folded.at(++i).unicode());
        }
        if (QChar::combiningClass(d) == 0) {
            out.push_back(d);
        }
    }
    return out;
}

// Latin, Greek and Cyrillic cover nearly every label; their foldings are
// computed once.
constexpr char32_t kTableSize = 0x600;

const std::vector<std::u32string>& fold_table()
{
    static const std::vector<std::u32string> table = [] {
        std::vector<std::u32string> t(kTableSize);
        for (char32_t c = 0; c < kTableSize; ++c) {
            t[c] = fold_char(c);
        }
        return t;
    }();
    return table;
}

bool is_cased(char32_t c)
{
    const auto category = QChar::category(c);
    if (category == QChar::Letter_Uppercase || category == QChar::Letter_Lowercase ||
        category == QChar::Letter_Titlecase) {
        return true;
    }
    // Cased characters outside the cased letter categories that are not
    // case-ignorable: ordinal indicators, Roman numerals, circled, parenthesised
    // and squared Latin letters.
    return c == 0xAA || c == 0xBA || (c >= 0x2160 && c <= 0x217F) || (c >= 0x24B6 && c <= 0x24E9) ||
           (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
           (c >= 0x1F170 && c <= 0x1F189);
}

bool is_case_ignorable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    switch (c) {
    case U'\'':
    case U'.':
    case U':':
    case 0xB7:
    case 0x387:
    case 0x5F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
        return true;
    default:
        return false;
    }
}

// A capital sigma ending a word lower-cases to the final form.
bool is_final_sigma(const std::u32string& text, std::size_t i)
{
    std::size_t j = i;
    while (j > 0 && is_case_ignorable(text[j - 1])) {
        --j;
    }
    if (j == 0 || !is_cased(text[j - 1])) {
        return false;
    }
    j = i + 1;
    while (j < text.size() && is_case_ignorable(text[j])) {
        ++j;
    }
    return j == text.size() || !is_cased(text[j]);
}

// Appends characters, turning each run of white space into one blank and
// dropping white space at both ends.
class CollapsingWriter {
public:
    explicit CollapsingWriter(std::size_t capacity) { out_.reserve(capacity); }

    void add(char32_t c)
    {
        if (is_space(c)) {
            pending_blank_ = !out_.empty();
            return;
        }
        if (pending_blank_) {
            out_.push_back(' ');
            pending_blank_ = false;
        }
        utf8::append(out_, c);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool pending_blank_ = false;
};

// The bounds of `text` without its leading and trailing white space.
template <typename Sequence, typename Space>
std::pair<std::size_t, std::size_t> trimmed(const Sequence& text, Space space)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && space(text[begin])) {
        ++begin;
    }
    while (end > begin && space(text[end - 1])) {
        --end;
    }
    return {begin, end - begin};
}

} // namespace

std::string normalize_text(std::string_view text)
{
    CollapsingWriter out(text.size());
    if (utf8::is_ascii(text)) {
        for (char c : text) {
            out.add(static_cast<unsigned char>(ascii_lower_char(c)));
        }
        return out.take();
    }
    const std::u32string input = utf8::decode(text);
    const auto& table = fold_table();
    for (std::size_t i = 0; i < input.size(); ++i) {
        char32_t c = input[i];
        if (c == 0x3A3) {
            c = is_final_sigma(input, i) ? 0x3C2 : 0x3C3;
        }
        if (c < kTableSize) {
            for (char32_t d : table[c]) {
                out.add(d);
            }
        } else {
            for (char32_t d : fold_char(c)) {
                out.add(d);
            }
        }
    }
    return out.take();
}

std::string one_line_text(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char32_t c : utf8::decode(text)) {
        // Noncharacters: a text document takes U+FDD0 and U+FDD1 for the bounds of a frame.
        if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
            utf8::append(shown, U'\uFFFD');
            continue;
        }
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            utf8::append(shown, U'\uFFFD');
            break;
        default:
            utf8::append(shown, c);
        }
    }
    return shown;
}

std::string trim_unicode(std::string_view text)
{
    if (utf8::is_ascii(text)) {
        const auto [begin, length] = trimmed(text, is_ascii_space);
        return std::string(text.substr(begin, length));
    }
    const std::u32string input = utf8::decode(text);
    const auto [begin, length] = trimmed(input, is_space);
    return utf8::encode(std::u32string_view(input).substr(begin, length));
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower_char(c);
    }
    return out;
}

std::string unicode_upper(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += lead >= 'a' && lead <= 'z' ? static_cast<char>(lead - 'a' + 'A') : text[i];
            ++i;
            continue;
        }
        // One character at a time, so that nothing but its case can change:
        // decoding the whole text would drop a leading U+FEFF and replace
        // broken bytes. Upper-case mappings do not depend on the neighbouring
        // characters.
        const std::size_t length = std::min<std::size_t>(lead >= 0xF0   ? 4
                                                         : lead >= 0xE0 ? 3
                                                         : lead >= 0xC0 ? 2
                                                                        : 1,
                                                         text.size() - i);
        const std::u32string decoded = utf8::decode(text.substr(i, length));
        if (decoded.size() != 1 || decoded[0] == 0xFFFD) {
            out += text[i]; // a byte that is not part of a character stays as it is
            ++i;
            continue;
        }
        const QByteArray upper = one_char(decoded[0]).toUpper().toUtf8();
        out.append(upper.constData(), static_cast<std::size_t>(upper.size()));
        i += length;
    }
    return out;
}

namespace {

QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

std::string unicode_lower(std::string_view text)
{
    return to_utf8(from_utf8(text).toLower());
}

std::string replace_all(std::string_view text, char from, char to)
{
    std::string result(text);
    for (char& c : result) {
        if (c == from) {
            c = to;
        }
    }
    return result;
}

} // namespace core
