/*
 * Maps letter case by passing UTF-8 through QString and back, while replace_all works directly on
 * bytes.
 */
#include "operations/unicode_case.h"

#include <QString>

namespace operations {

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

std::string unicode_upper(std::string_view text)
{
    return to_utf8(from_utf8(text).toUpper());
}

std::string replace_all(std::string_view text, char from, char to)
{
    std::string result(text);
    // An ASCII `from` cannot match inside a multi-byte UTF-8 character, whose bytes are all 0x80
    // or above.
    for (char& c : result) {
        if (c == from) {
            c = to;
        }
    }
    return result;
}

} // namespace operations
