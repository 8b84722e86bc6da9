/*
 * Expands a brace template into text in one left-to-right walk over code points. Engine::build
 * copies literal stretches and passes each field to parse_field, which only slices it. render then
 * looks up the value, applies the conversion and has format_text cut and pad it. A format spec
 * that holds fields itself goes back through build, one level lower, before parse_spec reads it.
 * Slices are views into the decoded template, so that text has to outlive the walk. The first
 * problem found ends the call with a PyFormatError, so the order of the checks decides which error
 * the caller sees.
 */
#include "core/py_format.h"

#include "core/utf8.h"

#include <QChar>

#include <cstdint>
#include <limits>
#include <optional>

namespace core {

namespace {

using Text = std::u32string;
using View = std::u32string_view;

// Nesting depth of the top-level template: a field's format spec may itself
// hold fields, but those may not nest again.
constexpr int kMaxRecursion = 2;

// A padded field wider than this is refused instead of exhausting memory.
constexpr std::int64_t kMaxWidth = std::int64_t{1} << 24;

// Only the missing-name case passes `field`; for the other kinds PyFormatError::field() is empty.
[[noreturn]] void raise(PyFormatErrorKind kind, const std::string& message, std::string field = {})
{
    throw PyFormatError(kind, std::move(field), message);
}

[[noreturn]] void value_error(const std::string& message)
{
    raise(PyFormatErrorKind::ValueError, message);
}

std::string hex(std::uint32_t value, int digits = 0)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The body runs at least once, so zero gives "0" and not an empty text.
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < digits) {
        out.insert(out.begin(), '0');
    }
    return out;
}

// A character in messages: itself when it is printable ASCII, else its
// escaped code (the two ranges differ slightly between the messages).
std::string shown_char(char32_t c, char32_t last_plain)
{
    // The blank (32) is left out on purpose: it shows as \x20, which can be seen between the
    // quotes of a message.
    if (c > 32 && c <= last_plain) {
        return std::string(1, static_cast<char>(c));
    }
    return "\\x" + hex(c);
}

// The value of a Unicode decimal digit, or -1.
int decimal_value(char32_t c)
{
    // The category is tested first because characters such as a superscript two have a digit value
    // without being decimal digits.
    if (QChar::category(c) != QChar::Number_DecimalDigit) {
        return -1;
    }
    return QChar::digitValue(c);
}

[[noreturn]] void too_many_digits()
{
    value_error("Too many decimal digits in format string");
}

// A field name part read as an index: nullopt when empty or when a
// character is not a decimal digit. Overflow is checked digit by digit,
// before the first non-digit is seen.
std::optional<std::int64_t> field_index(View text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char32_t c : text) {
        const int digit = decimal_value(c);
        if (digit < 0) {
            return std::nullopt;
        }
        // Rearranged from value * 10 + digit > max so that the test itself cannot overflow. With
        // value 922337203685477580, a digit 7 passes and gives exactly the maximum, while a digit
        // 8 is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            too_many_digits();
        }
        value = value * 10 + digit;
    }
    return value;
}

// Reads the digits of a width or precision at `pos`; returns how many.
std::size_t spec_integer(View spec, std::size_t& pos, std::int64_t& result)
{
    std::int64_t value = 0;
    std::size_t count = 0;
    // Stops at the first non-digit and leaves `pos` on it, so the caller goes on with the next
    // part of the spec. With no digits the result is 0, the same as for a written 0; only the
    // returned count tells them apart.
    for (; pos < spec.size(); ++pos, ++count) {
        const int digit = decimal_value(spec[pos]);
        if (digit < 0) {
            break;
        }
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            too_many_digits();
        }
        value = value * 10 + digit;
    }
    result = value;
    return count;
}

bool is_printable(char32_t c)
{
    // The plain blank is itself a Separator_Space, so it has to be let through before the switch
    // refuses that category.
    if (c == U' ') {
        return true;
    }
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

void append_ascii(Text& out, std::string_view text)
{
    out.append(text.begin(), text.end());
}

void append_escape(Text& out, char32_t c)
{
    if (c <= 0xFF) {
        append_ascii(out, "\\x" + hex(c, 2));
    } else if (c <= 0xFFFF) {
        append_ascii(out, "\\u" + hex(c, 4));
    } else {
        append_ascii(out, "\\U" + hex(c, 8));
    }
}

// The text's printed representation: single quotes unless the text holds a
// single quote and no double quote.
Text repr(View text)
{
    const bool has_single = text.find(U'\'') != View::npos;
    const bool has_double = text.find(U'"') != View::npos;
    const char32_t quote = has_single && !has_double ? U'"' : U'\'';
    Text out(1, quote);
    for (char32_t c : text) {
        // Only the chosen quote is escaped. The text it's becomes "it's" with nothing escaped, but
        // once it also holds a double quote, single quotes enclose it and the apostrophe gets a
        // backslash.
        if (c == quote || c == U'\\') {
            out.push_back(U'\\');
            out.push_back(c);
        } else if (c == U'\t') {
            append_ascii(out, "\\t");
        } else if (c == U'\n') {
            append_ascii(out, "\\n");
        } else if (c == U'\r') {
            append_ascii(out, "\\r");
        } else if (c < U' ' || c == 0x7F) {
            append_ascii(out, "\\x" + hex(c, 2));
        } else if (c < 0x7F || is_printable(c)) {
            out.push_back(c);
        } else {
            append_escape(out, c);
        }
    }
    out.push_back(quote);
    return out;
}

// The representation with every non-ASCII character escaped.
Text ascii(View text)
{
    // Works on the output of repr, so quotes, backslashes and control characters are already
    // escaped in pure ASCII; what is left to escape here are the printable non-ASCII characters.
    Text out;
    for (char32_t c : repr(text)) {
        if (c < 0x80) {
            out.push_back(c);
        } else {
            append_escape(out, c);
        }
    }
    return out;
}

// One replacement field, cut but not yet interpreted. Both views point into the text given to
// build and are valid only as long as it is.
struct Field {
    View name;
    View spec;
    char32_t conversion = 0; // 0: none
    bool spec_has_fields = false;
};

// A parsed format spec; the defaults stand for parts that were not written. Width and precision
// use -1 for "not given", because 0 is a real value: a precision of 0 cuts the text to nothing.
struct Spec {
    char32_t fill = U' ';
    char32_t align = U'<';
    char32_t sign = 0;
    bool no_neg_zero = false;
    bool alternate = false;
    std::int64_t width = -1;
    char32_t thousands = 0;
    std::int64_t precision = -1;
    char32_t type = U's';
};

bool is_align(char32_t c)
{
    return c == U'<' || c == U'>' || c == U'=' || c == U'^';
}

// Reads the optional parts in their one fixed order, each step consuming its part or leaving `pos`
// alone. "*^10.3" gives fill '*', align '^', width 10, precision 3. Options that texts do not
// allow are still recorded here, and format_text refuses them.
Spec parse_spec(View spec)
{
    Spec out;
    std::size_t pos = 0;
    const std::size_t end = spec.size();
    bool fill_given = false;
    // The two-character form is tried first so that an alignment sign can itself be the fill:
    // "<<5" fills with '<', while "<5" falls to the second branch and keeps the blank.
    if (end - pos >= 2 && is_align(spec[pos + 1])) {
        out.align = spec[pos + 1];
        out.fill = spec[pos];
        fill_given = true;
        pos += 2;
    } else if (end - pos >= 1 && is_align(spec[pos])) {
        out.align = spec[pos];
        ++pos;
    }
    if (pos < end && (spec[pos] == U'+' || spec[pos] == U'-' || spec[pos] == U' ')) {
        out.sign = spec[pos++];
    }
    if (pos < end && spec[pos] == U'z') {
        out.no_neg_zero = true;
        ++pos;
    }
    if (pos < end && spec[pos] == U'#') {
        out.alternate = true;
        ++pos;
    }
    // A leading zero only sets the fill; texts keep their left alignment.
    if (!fill_given && pos < end && spec[pos] == U'0') {
        // "05" turns "ab" into "ab000". After an explicit fill, as in "*<05", the zero is simply
        // the first digit of the width.
        out.fill = U'0';
        ++pos;
    }
    if (spec_integer(spec, pos, out.width) == 0) {
        out.width = -1;
    }
    if (pos < end && spec[pos] == U',') {
        out.thousands = U',';
        ++pos;
    }
    if (pos < end && spec[pos] == U'_') {
        if (out.thousands != 0) {
            value_error("Cannot specify both ',' and '_'.");
        }
        out.thousands = U'_';
        ++pos;
    }
    if (pos < end && spec[pos] == U',' && out.thousands == U'_') {
        value_error("Cannot specify both ',' and '_'.");
    }
    if (pos < end && spec[pos] == U'.') {
        ++pos;
        if (spec_integer(spec, pos, out.precision) == 0) {
            value_error("Format specifier missing precision");
        }
    }
    // At most one character, the type, may be left by now; anything longer means a part was
    // unknown or out of order.
    if (end - pos > 1) {
        value_error("Invalid format specifier '" + utf8::encode(spec) +
                    "' for object of type 'str'");
    }
    if (end - pos == 1) {
        out.type = spec[pos];
    }
    // The type defaults to 's', so "," alone already fails here. Types that pass the switch are
    // refused by format_text, so a separator always ends in an error for a text; the switch only
    // settles which message is given.
    if (out.thousands != 0) {
        switch (out.type) {
        case U'd':
        case U'e':
        case U'f':
        case U'g':
        case U'E':
        case U'G':
        case U'%':
        case U'F':
        case 0:
            break;
        case U'b':
        case U'o':
        case U'x':
        case U'X':
            // Binary, octal and hexadecimal types accept '_' but not ',', which falls through to
            // the error.
            if (out.thousands == U'_') {
                break;
            }
            [[fallthrough]];
        default:
            value_error(std::string("Cannot specify '") + static_cast<char>(out.thousands) +
                        "' with '" + shown_char(out.type, 127) + "'.");
        }
    }
    return out;
}

void format_text(View value, View spec_text, Text& out)
{
    if (spec_text.empty()) {
        out.append(value);
        return;
    }
    const Spec spec = parse_spec(spec_text);
    // The type is checked before the options, so "+d" reports the unknown code 'd' and not the
    // sign.
    if (spec.type != U's') {
        value_error("Unknown format code '" + shown_char(spec.type, 127) +
                    "' for object of type 'str'");
    }
    if (spec.sign == U' ') {
        value_error("Space not allowed in string format specifier");
    }
    if (spec.sign != 0) {
        value_error("Sign not allowed in string format specifier");
    }
    if (spec.no_neg_zero) {
        value_error("Negative zero coercion (z) not allowed in string format specifier");
    }
    if (spec.alternate) {
        value_error("Alternate form (#) not allowed in string format specifier");
    }
    if (spec.align == U'=') {
        value_error("'=' alignment not allowed in string format specifier");
    }
    // Has to come before the padding is appended. A width of exactly kMaxWidth still passes.
    if (spec.width > kMaxWidth) {
        raise(PyFormatErrorKind::MemoryError, "");
    }
    auto length = static_cast<std::int64_t>(value.size());
    // Precision cuts the text before it is padded: "abcdef" with "*^10.3" keeps "abc", leaving 7
    // fill characters, 3 on the left and 4 on the right, as the odd one goes right.
    if (spec.precision >= 0 && length > spec.precision) {
        length = spec.precision;
    }
    // A width that was not given is -1 and loses to any length, so both paddings come out as 0.
    const std::int64_t total = std::max(length, spec.width);
    std::int64_t left = 0;
    if (spec.align == U'>') {
        left = total - length;
    } else if (spec.align == U'^') {
        left = (total - length) / 2;
    }
    const std::int64_t right = total - length - left;
    out.append(static_cast<std::size_t>(left), spec.fill);
    out.append(value.substr(0, static_cast<std::size_t>(length)));
    out.append(static_cast<std::size_t>(right), spec.fill);
}

// Holds nothing but a reference to the caller's values, which must outlive it; position and depth
// travel as arguments, so build can call itself through render.
class Engine {
public:
    explicit Engine(const FormatArgs& args) : args_(args) {}

    Text build(View input, int depth)
    {
        // The top level runs at 2 and a spec with fields at 1. In "{a:{b:{c}}}" the innermost spec
        // would be built at 0 and is refused.
        if (depth <= 0) {
            value_error("Max string recursion exceeded");
        }
        Text out;
        std::size_t pos = 0;
        const std::size_t end = input.size();
        while (pos < end) {
            // Literal text up to the next brace; a doubled brace is literal.
            const std::size_t start = pos;
            char32_t c = 0;
            bool markup = false;
            while (pos < end) {
                c = input[pos++];
                if (c == U'{' || c == U'}') {
                    markup = true;
                    break;
                }
            }
            // When this is false, the loop above stopped at a brace, so `c` is that brace and
            // input[pos] can be read.
            const bool at_end = pos >= end;
            std::size_t length = pos - start;
            if (c == U'}' && (at_end || input[pos] != U'}')) {
                value_error("Single '}' encountered in format string");
            }
            if (at_end && c == U'{') {
                value_error("Single '{' encountered in format string");
            }
            if (!at_end) {
                // `length` still counts the brace. For "a{{b" it stays 2, giving "a{", and the
                // second brace is skipped; for "a{b}" it drops to 1, giving "a", and the field
                // starts at `pos`.
                if (c == input[pos]) {
                    ++pos;
                    markup = false;
                } else {
                    --length;
                }
            }
            out.append(input.substr(start, length));
            if (markup) {
                // Only '{' gets this far with markup set, since a lone '}' has been refused above.
                // parse_field moves `pos` past the closing brace.
                const Field field = parse_field(input, pos);
                render(field, out, depth);
            }
        }
        return out;
    }

private:
    static Field parse_field(View input, std::size_t& pos)
    {
        Field field;
        const std::size_t end = input.size();
        const std::size_t name_start = pos;
        char32_t c = 0;
        while (pos < end) {
            c = input[pos++];
            if (c == U'{') {
                value_error("unexpected '{' in field name");
            }
            // Inside brackets ':', '!' and braces belong to the name, so "{a[:]}" has the name
            // "a[:]". Without a ']' the scan runs to the end and the check at the bottom raises.
            if (c == U'[') {
                while (pos < end && input[pos] != U']') {
                    ++pos;
                }
                continue;
            }
            if (c == U'}' || c == U':' || c == U'!') {
                break;
            }
        }
        // Leaves out the terminator just read. build has made sure that a character follows the
        // opening brace, so pos - 1 is never before name_start.
        field.name = input.substr(name_start, pos - 1 - name_start);
        if (c == U'!' || c == U':') {
            if (c == U'!') {
                if (pos >= end) {
                    value_error("end of string while looking for conversion specifier");
                }
                // Takes whatever single character follows; render decides whether it is a known
                // conversion.
                field.conversion = input[pos++];
                if (pos < end) {
                    c = input[pos++];
                    if (c == U'}') {
                        return field;
                    }
                    if (c != U':') {
                        value_error("expected ':' after conversion specifier");
                    }
                }
            }
            const std::size_t spec_start = pos;
            int depth = 1;
            while (pos < end) {
                c = input[pos++];
                if (c == U'{') {
                    field.spec_has_fields = true;
                    // Counting braces finds the end of the outer field: in "{a:{b}}" the first '}'
                    // brings the depth from 2 to 1, the second to 0, and the spec is "{b}".
                    ++depth;
                } else if (c == U'}' && --depth == 0) {
                    field.spec = input.substr(spec_start, pos - 1 - spec_start);
                    return field;
                }
            }
            value_error("unmatched '{' in format spec");
        }
        if (c != U'}') {
            value_error("expected '}' before end of string");
        }
        return field;
    }

    void render(const Field& field, Text& out, int depth)
    {
        // The lookup comes first, so a missing name is reported ahead of a bad conversion or spec.
        Text value = field_value(field.name);
        switch (field.conversion) {
        case 0:
        case U's':
            break;
        case U'r':
            value = repr(value);
            break;
        case U'a':
            value = ascii(value);
            break;
        default:
            value_error("Unknown conversion specifier " + shown_char(field.conversion, 126));
        }
        if (field.spec_has_fields) {
            // With w = "5", "{a:{w}}" is formatted with the spec "5". Inserted values are not
            // scanned again, so braces inside them stay literal.
            const Text spec = build(field.spec, depth - 1);
            format_text(value, spec, out);
        } else {
            format_text(value, field.spec, out);
        }
    }

    // Looks up the first part of the name, then applies each ".attr" and
    // "[index]" in turn, failing at the first part that does not apply.
    Text field_value(View name) const
    {
        std::size_t i = 0;
        while (i < name.size() && name[i] != U'.' && name[i] != U'[') {
            ++i;
        }
        const View first = name.substr(0, i);
        std::optional<std::int64_t> index = field_index(first);
        if (first.empty()) {
            index = 0; // automatic numbering starts at the first positional value
        }
        // A numeric name never reaches the map, even if it holds a key such as "0".
        if (index) {
            raise(PyFormatErrorKind::IndexError, "Replacement index " + std::to_string(*index) +
                                                     " out of range for positional args tuple");
        }
        const std::string key = utf8::encode(first);
        const auto found = args_.find(key);
        if (found == args_.end()) {
            raise(PyFormatErrorKind::KeyError, utf8::encode(repr(first)), key);
        }
        // Decoded so that the indexes below count characters, not bytes.
        Text value = utf8::decode(found->second);

        const View rest = name.substr(i);
        std::size_t pos = 0;
        while (pos < rest.size()) {
            const char32_t c = rest[pos++];
            if (c == U'.') {
                const std::size_t start = pos;
                while (pos < rest.size() && rest[pos] != U'.' && rest[pos] != U'[') {
                    ++pos;
                }
                const View attribute = rest.substr(start, pos - start);
                if (attribute.empty()) {
                    value_error("Empty attribute in format string");
                }
                raise(PyFormatErrorKind::AttributeError,
                      "'str' object has no attribute '" + utf8::encode(attribute) + "'");
            }
            // The first part ended at '.' or '[', so this can only fail after an index, as in
            // "{a[0]b}".
            if (c != U'[') {
                value_error("Only '.' or '[' may follow ']' in format field specifier");
            }
            const std::size_t start = pos;
            bool closed = false;
            while (pos < rest.size()) {
                if (rest[pos++] == U']') {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                value_error("Missing ']' in format string");
            }
            const View item = rest.substr(start, pos - 1 - start);
            const std::optional<std::int64_t> position = field_index(item);
            if (item.empty()) {
                value_error("Empty attribute in format string");
            }
            // A minus sign is no digit, so "[-1]" ends here as well; a position that gets past
            // this is never negative, and only the upper bound is left to check.
            if (!position) {
                raise(PyFormatErrorKind::TypeError, "string indices must be integers, not 'str'");
            }
            if (*position >= static_cast<std::int64_t>(value.size())) {
                raise(PyFormatErrorKind::IndexError, "string index out of range");
            }
            // An index yields a one-character text that the next part applies to: for "xyz", "[1]"
            // gives "y", then "[0]" gives "y" again and "[1]" is out of range.
            value = Text(1, value[static_cast<std::size_t>(*position)]);
        }
        return value;
    }

    const FormatArgs& args_;
};

} // namespace

std::string py_format(std::string_view format, const FormatArgs& args)
{
    // Kept in a named variable because each Field views into it until build returns.
    const Text input = utf8::decode(format);
    return utf8::encode(Engine(args).build(input, kMaxRecursion));
}

} // namespace core
