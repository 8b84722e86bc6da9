#pragma once

// Filling "{name}" templates exactly as Python's str.format does, error texts included.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

// The exception family the template would have raised, so callers can
// report a missing field apart from a malformed template.
enum class PyFormatErrorKind {
    KeyError,   // a named field that was not passed; what() is the name quoted as Python
                // shows a text ("'name'"; "\"it's\"" when the name holds a single quote)
    IndexError, // a positional field ("{}" or "{0}"): no positional values exist
    ValueError, // a malformed template or format spec
    AttributeError,
    TypeError,
    MemoryError, // a field padded to an absurd width (over 16 million characters)
};

class PyFormatError : public std::runtime_error {
public:
    PyFormatError(PyFormatErrorKind kind, std::string field, const std::string& message)
        : std::runtime_error(message), kind_(kind), field_(std::move(field))
    {
    }
    PyFormatErrorKind kind() const { return kind_; }
    // For KeyError: the missing field's name, without quotes.
    const std::string& field() const { return field_; }

private:
    PyFormatErrorKind kind_;
    std::string field_;
};

using FormatArgs = std::map<std::string, std::string, std::less<>>;

// Fills a template written in the standard replacement-field syntax with
// named text values: "{name}" is replaced, "{{" and "}}" are literal braces,
// conversions (!s, !r, !a) and text format specs (fill, align, width,
// precision) are honoured. Values the template does not use are ignored.
// Widths, precisions and "[n]" indexes count code points; invalid UTF-8 in
// the template or a value reads as U+FFFD.
// Throws PyFormatError whose what() is the text the template engine of the
// original data files reports ("'name'", "Single '}' encountered in format
// string", ...).
std::string py_format(std::string_view format, const FormatArgs& args);

} // namespace core
