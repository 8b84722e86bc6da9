/*
 * Tells from a number format code whether a cell's number is plain, a date and time or a duration,
 * and maps built-in format ids to their codes and back. The tests look only at the first section
 * of a code. Date letters are searched after quoted literals and most bracketed parts are dropped,
 * while elapsed-time markers such as [h] are kept because they decide between date and duration.
 */
#include "xlsx/number_format.h"

#include <array>
#include <cctype>
#include <utility>

namespace xlsx {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 37> kBuiltins{{
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0_);(#,##0)"},
    {38, "#,##0_);[Red](#,##0)"},
    {39, "#,##0.00_);(#,##0.00)"},
    {40, "#,##0.00_);[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
    {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
    {44, "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
    {-1, ""},
}};

// Sections are separated by semicolons, and a code without one is a single section.
std::string_view first_section(std::string_view code)
{
    auto semi = code.find(';');
    return semi == std::string_view::npos ? code : code.substr(0, semi);
}

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// [h], [hh], [m], [mm], [s], [ss] (any case) starting at code[i] == '['.
bool is_elapsed_marker(std::string_view code, std::size_t i)
{
    auto close = code.find(']', i);
    if (close == std::string_view::npos)
        return false;
    // One or two letters, both the same: [h] and [MM] pass, [hm] and [Red] do not.
    auto inner = code.substr(i + 1, close - i - 1);
    if (inner.empty() || inner.size() > 2)
        return false;
    char c = lower(inner[0]);
    if (c != 'h' && c != 'm' && c != 's')
        return false;
    return inner.size() == 1 || lower(inner[1]) == c;
}

// Drops quoted literals and bracketed sections other than elapsed-time markers.
std::string strip_literals(std::string_view code)
{
    std::string out;
    out.reserve(code.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        // Without this step the letters of a literal such as "days", or the d in [Red], would make
        // a plain number look like a date.
        if (c == '"') {
            auto close = code.find('"', i + 1);
            // A quote that is never closed hides nothing: the rest is kept, quote included, and
            // its letters still count.
            if (close == std::string_view::npos) {
                out.append(code.substr(i));
                break;
            }
            // The loop's own step then moves past the closing character.
            i = close;
        } else if (c == '[' && !is_elapsed_marker(code, i)) {
            auto close = code.find(']', i + 1);
            if (close == std::string_view::npos) {
                out.append(code.substr(i));
                break;
            }
            i = close;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

bool is_date_format(std::string_view code)
{
    std::string stripped = strip_literals(first_section(code));
    // A date letter counts unless it is escaped; like the reference reader, the very first
    // character is never taken as a date letter on its own.
    for (std::size_t i = 1; i < stripped.size(); ++i) {
        char c = lower(stripped[i]);
        if ((c == 'd' || c == 'm' || c == 'h' || c == 'y' || c == 's') && stripped[i - 1] != '\\')
            return true;
    }
    return false;
}

bool is_timedelta_format(std::string_view code)
{
    // Quoted literals are not dropped here, so a marker inside quotes counts too.
    std::string_view s = first_section(code);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '[' && is_elapsed_marker(s, i))
            return true;
    return false;
}

NumberKind number_kind(std::string_view code)
{
    // The date test has to come first: 0"[h]" holds a marker only inside quotes, so it stays
    // Plain. "h:mm" gives DateTime and "[h]:mm:ss" gives Duration.
    if (!is_date_format(code))
        return NumberKind::Plain;
    return is_timedelta_format(code) ? NumberKind::Duration : NumberKind::DateTime;
}

std::optional<std::string> builtin_format(int id)
{
    for (const auto& [key, code] : kBuiltins)
        if (key == id && key >= 0)
            return std::string(code);
    return std::nullopt;
}

std::optional<int> builtin_format_id(std::string_view code)
{
    // The code must match exactly, letter case and spacing included; "H:MM" finds nothing although
    // "h:mm" gives 20.
    for (const auto& [key, text] : kBuiltins)
        if (key >= 0 && text == code)
            return key;
    return std::nullopt;
}

} // namespace xlsx
