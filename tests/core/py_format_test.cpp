/*
 * Checks py_format, which fills Python-style templates from named text values, against a table of
 * templates with their expected text or error. One loop runs the table: a row that succeeds is
 * compared by its text, and a failing one goes through error_of, which turns the exception into a
 * value whose kind and message are compared. The smaller tests after it cover what the table
 * leaves out, such as the bare field name, invalid UTF-8 and a huge width.
 */
#include "core/py_format.h"

#include <gtest/gtest.h>

#include <string_view>

namespace core {
namespace {

using namespace std::literals;

// The values every case below is formatted with.
const FormatArgs kArgs = {
    {"a", "h\u00e9llo"},
    {"greeting", "Bonjour"},
    {"weekday", "lundi"},
    {"q", "it's"},
    {"dq", "say \"hi\""},
    {"both", "it's \"x\""},
    {"w", "8"},
    {"p", "2"},
    {"f", "*"},
    {"al", "^"},
    {"ctl", "a\tb\n\r\001\177\\"},
    {"nb", "\u00a0x\u00ad"},
    {"emoji", "\U0001F600"},
    {"cjk", "\u65e5\u672c"},
    {"e", ""},
    {"sp", "a b"},
    {"brace", "{x}"},
    {"pua", "\ue000\U0010ffff"},
    {"nested", "{greeting}"},
    {"my key", "spaced"},
    {"fmt", ">6"},
};

// What a row of the table should end in. The names are unscoped to keep the rows short, and
// kind_of maps them to the kinds py_format throws. Ok has no such kind.
enum Outcome { Ok, KeyError, IndexError, ValueError, AttributeError, TypeError };

struct Case {
    // The rows use the sv suffix so that a zero byte inside a template counts as part of it.
    // Fields inside a format spec are filled first and the result is then read as the spec:
    // {a:{f}^{w}.{p}} becomes *^8.2, which cuts héllo to hé and puts three stars on each side.
    // Only one such level is allowed. In {a:{greeting:{w}}} the second level is refused, but
    // {a:{b:{c}}} fails earlier, because b is looked up first.
    std::string_view format;
    // When a template has several faults, the first one met from left to right decides. {missing}
    // } is a KeyError, but } {missing} is a ValueError. Within a field the value is looked up
    // first, then the conversion is checked, then the nested spec is filled, so {missing!x} is a
    // KeyError while {a!x:{missing}} complains about x. Numbers are limited to 64 bits:
    // 9223372036854775807 is still an index out of range, and one more is too many digits.
    Outcome outcome;
    // Width, precision and index count characters and not bytes. héllo has five, so {a:^10} shares
    // out five spaces as two on the left and three on the right, the odd one going right. With
    // {a:*^7.2} the text is first cut to hé, then five stars are split the same way. A width below
    // the length changes nothing, and 010 fills with zeros on the right, because texts are aligned
    // left by default.
    std::string_view expected; // the filled text, or the error's message
};

// Each expected text is what Python 3.11 prints for format.format(**kArgs).
const Case kCases[] = {
    {""sv, Ok, ""sv},
    {"plain text"sv, Ok, "plain text"sv},
    {"{{"sv, Ok, "{"sv},
    {"}}"sv, Ok, "}"sv},
    {"{{}}"sv, Ok, "{}"sv},
    {"a {{b}} c"sv, Ok, "a {b} c"sv},
    {"{{{a}}}"sv, Ok, "{héllo}"sv},
    {"{{{{a}}}}"sv, Ok, "{{a}}"sv},
    {"café {a}"sv, Ok, "café héllo"sv},
    {"{greeting}, {weekday}!"sv, Ok, "Bonjour, lundi!"sv},
    {"{a}{a}"sv, Ok, "héllohéllo"sv},
    {"{brace}"sv, Ok, "{x}"sv},
    {"{nested}"sv, Ok, "{greeting}"sv},
    {"{my key}"sv, Ok, "spaced"sv},
    {"{a!s}"sv, Ok, "héllo"sv},
    {"{a!r}"sv, Ok, "'héllo'"sv},
    {"{a!a}"sv, Ok, "'h\\xe9llo'"sv},
    {"{q!r}"sv, Ok, "\"it's\""sv},
    {"{dq!r}"sv, Ok, "'say \"hi\"'"sv},
    {"{both!r}"sv, Ok, "'it\\'s \"x\"'"sv},
    {"{ctl!r}"sv, Ok, "'a\\tb\\n\\r\\x01\\x7f\\\\'"sv},
    {"{ctl!a}"sv, Ok, "'a\\tb\\n\\r\\x01\\x7f\\\\'"sv},
    {"{nb!r}"sv, Ok, "'\\xa0x\\xad'"sv},
    {"{nb!a}"sv, Ok, "'\\xa0x\\xad'"sv},
    {"{emoji!r}"sv, Ok, "'😀'"sv},
    {"{emoji!a}"sv, Ok, "'\\U0001f600'"sv},
    {"{cjk!a}"sv, Ok, "'\\u65e5\\u672c'"sv},
    {"{e!r}"sv, Ok, "''"sv},
    {"{pua!r}"sv, Ok, "'\\ue000\\U0010ffff'"sv},
    {"{a!r:>10}"sv, Ok, "   'héllo'"sv},
    {"{a!r:.3}"sv, Ok, "'hé"sv},
    {"{a!\000}"sv, Ok, "héllo"sv},
    {"{a:10}"sv, Ok, "héllo     "sv},
    {"{a:<10}"sv, Ok, "héllo     "sv},
    {"{a:>10}"sv, Ok, "     héllo"sv},
    {"{a:^10}"sv, Ok, "  héllo   "sv},
    {"{a:^6}"sv, Ok, "héllo "sv},
    {"{a:*^7.2}"sv, Ok, "**hé***"sv},
    {"{a:.2}"sv, Ok, "hé"sv},
    {"{a:.0}"sv, Ok, ""sv},
    {"{a:.10}"sv, Ok, "héllo"sv},
    {"{a:3}"sv, Ok, "héllo"sv},
    {"{a:s}"sv, Ok, "héllo"sv},
    {"{a:10s}"sv, Ok, "héllo     "sv},
    {"{a:010}"sv, Ok, "héllo00000"sv},
    {"{a:0>8}"sv, Ok, "000héllo"sv},
    {"{a:0<8}"sv, Ok, "héllo000"sv},
    {"{a:x<8}"sv, Ok, "hélloxxx"sv},
    {"{a:<<8}"sv, Ok, "héllo<<<"sv},
    {"{a:}"sv, Ok, "héllo"sv},
    {"{emoji:>3}"sv, Ok, "  😀"sv},
    {"{cjk:_^6}"sv, Ok, "__日本__"sv},
    {"{e:-^4}"sv, Ok, "----"sv},
    {"{a:٣}"sv, Ok, "héllo"sv},
    {"{a:é<8}"sv, Ok, "hélloééé"sv},
    {"{a:{{<8}"sv, ValueError, "unmatched '{' in format spec"sv},
    {"{a:}<8}"sv, ValueError, "Single '}' encountered in format string"sv},
    {"{a:{w}}"sv, Ok, "héllo   "sv},
    {"{a:{f}^{w}.{p}}"sv, Ok, "***hé***"sv},
    {"{a:{al}{w}}"sv, Ok, " héllo  "sv},
    {"{a:{fmt}}"sv, Ok, " héllo"sv},
    {"{a:{w}.{p}s}"sv, Ok, "hé      "sv},
    {"{a!r:{w}}"sv, Ok, "'héllo' "sv},
    {"{a[0]}"sv, Ok, "h"sv},
    {"{a[1]}"sv, Ok, "é"sv},
    {"{a[4]}"sv, Ok, "o"sv},
    {"{a[0][0]}"sv, Ok, "h"sv},
    {"{emoji[0]}"sv, Ok, "😀"sv},
    {"{a[00]}"sv, Ok, "h"sv},
    {"{a[١]}"sv, Ok, "é"sv},
    {"}"sv, ValueError, "Single '}' encountered in format string"sv},
    {"{"sv, ValueError, "Single '{' encountered in format string"sv},
    {"a}b"sv, ValueError, "Single '}' encountered in format string"sv},
    {"a{b"sv, ValueError, "expected '}' before end of string"sv},
    {"x }"sv, ValueError, "Single '}' encountered in format string"sv},
    {"{ "sv, ValueError, "expected '}' before end of string"sv},
    {"{a"sv, ValueError, "expected '}' before end of string"sv},
    {"{a:"sv, ValueError, "unmatched '{' in format spec"sv},
    {"{a!"sv, ValueError, "end of string while looking for conversion specifier"sv},
    {"{a!r"sv, ValueError, "unmatched '{' in format spec"sv},
    {"{a!rx}"sv, ValueError, "expected ':' after conversion specifier"sv},
    {"{a!r:"sv, ValueError, "unmatched '{' in format spec"sv},
    {"{a{b}}"sv, ValueError, "unexpected '{' in field name"sv},
    {"{a!}"sv, ValueError, "unmatched '{' in format spec"sv},
    {"{a!}}"sv, ValueError, "Unknown conversion specifier }"sv},
    {"{a!x}"sv, ValueError, "Unknown conversion specifier x"sv},
    {"{a! }"sv, ValueError, "Unknown conversion specifier \\x20"sv},
    {"{a!é}"sv, ValueError, "Unknown conversion specifier \\xe9"sv},
    {"{a!~}"sv, ValueError, "Unknown conversion specifier ~"sv},
    {"{a!\177}"sv, ValueError, "Unknown conversion specifier \\x7f"sv},
    {"{a:{w}"sv, ValueError, "unmatched '{' in format spec"sv},
    {"{a[}"sv, ValueError, "expected '}' before end of string"sv},
    {"{a[0}"sv, ValueError, "expected '}' before end of string"sv},
    {"{a:{greeting:{w}}}"sv, ValueError, "Max string recursion exceeded"sv},
    {"{a:{b:{c}}}"sv, KeyError, "'b'"sv},
    {"{missing}"sv, KeyError, "'missing'"sv},
    {"{missing} }"sv, KeyError, "'missing'"sv},
    {"} {missing}"sv, ValueError, "Single '}' encountered in format string"sv},
    {"{missing!x}"sv, KeyError, "'missing'"sv},
    {"{a!x:{missing}}"sv, ValueError, "Unknown conversion specifier x"sv},
    {"{a:{missing}}"sv, KeyError, "'missing'"sv},
    {"{}"sv, IndexError, "Replacement index 0 out of range for positional args tuple"sv},
    {"{0}"sv, IndexError, "Replacement index 0 out of range for positional args tuple"sv},
    {"{7}"sv, IndexError, "Replacement index 7 out of range for positional args tuple"sv},
    {"{00012}"sv, IndexError, "Replacement index 12 out of range for positional args tuple"sv},
    {"{٣}"sv, IndexError, "Replacement index 3 out of range for positional args tuple"sv},
    {"{1a}"sv, KeyError, "'1a'"sv},
    {"{ a}"sv, KeyError, "' a'"sv},
    {"{a }"sv, KeyError, "'a '"sv},
    {"{it's}"sv, KeyError, "\"it's\""sv},
    {"{a]}"sv, KeyError, "'a]'"sv},
    {"{missing[0]}"sv, KeyError, "'missing'"sv},
    {"{99999999999999999999}"sv, ValueError, "Too many decimal digits in format string"sv},
    {"{9223372036854775807}"sv, IndexError,
     "Replacement index 9223372036854775807 out of range for positional args tuple"sv},
    {"{9223372036854775808}"sv, ValueError, "Too many decimal digits in format string"sv},
    {"{}{missing}"sv, IndexError, "Replacement index 0 out of range for positional args tuple"sv},
    {"{a.x}"sv, AttributeError, "'str' object has no attribute 'x'"sv},
    {"{a.0}"sv, AttributeError, "'str' object has no attribute '0'"sv},
    {"{a.}"sv, ValueError, "Empty attribute in format string"sv},
    {"{a[]}"sv, ValueError, "Empty attribute in format string"sv},
    {"{a[x]}"sv, TypeError, "string indices must be integers, not 'str'"sv},
    {"{a[-1]}"sv, TypeError, "string indices must be integers, not 'str'"sv},
    {"{a[5]}"sv, IndexError, "string index out of range"sv},
    {"{e[0]}"sv, IndexError, "string index out of range"sv},
    {"{a[0]x}"sv, ValueError, "Only '.' or '[' may follow ']' in format field specifier"sv},
    {"{a[0].x}"sv, AttributeError, "'str' object has no attribute 'x'"sv},
    {"{a[}]}"sv, TypeError, "string indices must be integers, not 'str'"sv},
    {"{a[99999999999999999999]}"sv, ValueError, "Too many decimal digits in format string"sv},
    {"{a.x[0]}"sv, AttributeError, "'str' object has no attribute 'x'"sv},
    {"{a:d}"sv, ValueError, "Unknown format code 'd' for object of type 'str'"sv},
    {"{a:x}"sv, ValueError, "Unknown format code 'x' for object of type 'str'"sv},
    {"{a:%}"sv, ValueError, "Unknown format code '%' for object of type 'str'"sv},
    {"{a:=5}"sv, ValueError, "'=' alignment not allowed in string format specifier"sv},
    {"{a:*=5}"sv, ValueError, "'=' alignment not allowed in string format specifier"sv},
    {"{a:+}"sv, ValueError, "Sign not allowed in string format specifier"sv},
    {"{a:-}"sv, ValueError, "Sign not allowed in string format specifier"sv},
    {"{a: }"sv, ValueError, "Space not allowed in string format specifier"sv},
    {"{a:+10}"sv, ValueError, "Sign not allowed in string format specifier"sv},
    {"{a:z}"sv, ValueError, "Negative zero coercion (z) not allowed in string format specifier"sv},
    {"{a:#}"sv, ValueError, "Alternate form (#) not allowed in string format specifier"sv},
    {"{a:,}"sv, ValueError, "Cannot specify ',' with 's'."sv},
    {"{a:_}"sv, ValueError, "Cannot specify '_' with 's'."sv},
    {"{a:,_}"sv, ValueError, "Cannot specify both ',' and '_'."sv},
    {"{a:_,}"sv, ValueError, "Cannot specify both ',' and '_'."sv},
    {"{a:,d}"sv, ValueError, "Unknown format code 'd' for object of type 'str'"sv},
    {"{a:_x}"sv, ValueError, "Unknown format code 'x' for object of type 'str'"sv},
    {"{a:,x}"sv, ValueError, "Cannot specify ',' with 'x'."sv},
    {"{a:.}"sv, ValueError, "Format specifier missing precision"sv},
    {"{a:.x}"sv, ValueError, "Format specifier missing precision"sv},
    {"{a:xx}"sv, ValueError, "Invalid format specifier 'xx' for object of type 'str'"sv},
    {"{a:10.2f}"sv, ValueError, "Unknown format code 'f' for object of type 'str'"sv},
    {"{a:é}"sv, ValueError, "Unknown format code '\\xe9' for object of type 'str'"sv},
    {"{a:\001}"sv, ValueError, "Unknown format code '\\x1' for object of type 'str'"sv},
    {"{a:\177}"sv, ValueError, "Unknown format code '\177' for object of type 'str'"sv},
    {"{a:\000}"sv, ValueError, "Unknown format code '\\x0' for object of type 'str'"sv},
    {"{a:99999999999999999999}"sv, ValueError, "Too many decimal digits in format string"sv},
    {"{a:.99999999999999999999}"sv, ValueError, "Too many decimal digits in format string"sv},
    {"{a:{{}}}"sv, ValueError, "Invalid format specifier '{}' for object of type 'str'"sv},
    {"{a:{f}=5}"sv, ValueError, "'=' alignment not allowed in string format specifier"sv},
    {"{a:<+5}"sv, ValueError, "Sign not allowed in string format specifier"sv},
    {"{a:^#5}"sv, ValueError, "Alternate form (#) not allowed in string format specifier"sv},
    {"{a:<z}"sv, ValueError, "Negative zero coercion (z) not allowed in string format specifier"sv},
    {"{a:s }"sv, ValueError, "Invalid format specifier 's ' for object of type 'str'"sv},
};

// Gives the kind of error to expect for a failing row. Ok would fall into the default and come out
// as ValueError, so it must not be passed; the table loop moves on before it gets that far.
PyFormatErrorKind kind_of(Outcome outcome)
{
    switch (outcome) {
    case KeyError:
        return PyFormatErrorKind::KeyError;
    case IndexError:
        return PyFormatErrorKind::IndexError;
    case AttributeError:
        return PyFormatErrorKind::AttributeError;
    case TypeError:
        return PyFormatErrorKind::TypeError;
    default:
        return PyFormatErrorKind::ValueError;
    }
}

// The error the template raises; a failure of the test when it fills.
PyFormatError error_of(std::string_view format, const FormatArgs& args)
{
    try {
        // The failure is recorded only once its whole message has been built. When py_format
        // throws from inside the message, as it should, nothing is reported and the handler takes
        // over.
        ADD_FAILURE() << "expected an error, got \"" << py_format(format, args) << "\"";
    } catch (const PyFormatError& e) {
        return e;
    }
    // Reached only when the template was filled. The test has failed by then, and this just gives
    // the caller something to compare.
    return PyFormatError(PyFormatErrorKind::ValueError, "", "(none)");
}

TEST(PyFormat, MatchesPythonOnEveryCase)
{
    for (const Case& c : kCases) {
        // Names the template in any failure below, since all rows share the same checks.
        SCOPED_TRACE(std::string(c.format));
        if (c.outcome == Ok) {
            EXPECT_EQ(py_format(c.format, kArgs), c.expected);
            continue;
        }
        const PyFormatError e = error_of(c.format, kArgs);
        EXPECT_EQ(e.kind(), kind_of(c.outcome));
        // The messages are compared word for word, down to how odd characters are shown: DEL is
        // written as \x7f after an unknown conversion, but appears as the raw character in an
        // unknown format code.
        EXPECT_EQ(std::string_view(e.what()), c.expected);
    }
}

TEST(PyFormat, KeyErrorNamesTheBareField)
{
    // name comes first and has no value, so the error is about it, even though greeting could be
    // filled.
    const PyFormatError plain = error_of("Hello {name}, {greeting}", {{"greeting", "hi"}});
    EXPECT_EQ(plain.kind(), PyFormatErrorKind::KeyError);
    // field() gives the name as it stands in the template, for callers that build their own
    // message, while what() gives it in quotes as Python does.
    EXPECT_EQ(plain.field(), "name");
    EXPECT_STREQ(plain.what(), "'name'");
    // The apostrophe in the name switches the quotes of the message to double ones, but the bare
    // name is unchanged.
    const PyFormatError quoted = error_of("{l'heure}", {});
    EXPECT_EQ(quoted.field(), "l'heure");
    EXPECT_STREQ(quoted.what(), "\"l'heure\"");
}

TEST(PyFormat, FillsWithNoValuesWhenTheTemplateHasNoFields)
{
    // Doubled braces are plain text, so {{ok}} looks nothing up and an empty set of values is
    // enough.
    EXPECT_EQ(py_format("Bonne journ\u00e9e {{ok}} !", {}), "Bonne journ\u00e9e {ok} !");
}

TEST(PyFormat, InvalidUtf8CountsAsOneReplacementCharacter)
{
    const FormatArgs args = {{"v", "a\xff"}};
    // The stray byte counts as one character, so the value is two wide and a width of 4 adds two
    // spaces.
    EXPECT_EQ(py_format("[{v:>4}]", args), "[  a\uFFFD]");
    EXPECT_EQ(py_format("{v[1]}", args), "\uFFFD");
    // The byte C3 announces a second byte, but the brace after it must not be swallowed as that
    // byte: the field is still found, and its precision of 1 keeps only the a.
    EXPECT_EQ(py_format("\xc3{v:.1}", args), "\uFFFDa");
}

TEST(PyFormat, AbsurdWidthIsRefusedNotAllocated)
{
    // The width fits in 64 bits, so it is not a case of too many digits as in the table. It has to
    // be refused before about a million million characters are asked for.
    EXPECT_EQ(error_of("{v:999999999999}", {{"v", "x"}}).kind(), PyFormatErrorKind::MemoryError);
}

} // namespace
} // namespace core
