/*
 * Rewrites a formula's relative references for a new position in one pass from left to right.
 * Quoted runs and bracketed parts are copied whole, and the remaining text is cut into tokens.
 * Each token is split into letters and digits, classed as a cell, column, row or none of these,
 * and then shifted or copied. The shift functions rely on that classing having checked the letters
 * and digits.
 */
#include "xlsx/formula.h"

#include "xlsx/cell_ref.h"

#include <cctype>

namespace xlsx {

namespace {

// Characters that can belong to a name are kept in one token, bytes beyond ASCII included, so the
// end of a name such as "rate_A1" is not mistaken for a reference.
bool is_token_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
           c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Pieces of a reference token: [$]letters[$]digits, with either part possibly missing.
struct RefParts {
    // A dollar sign before the letters or the digits fixes that part. Both views point into the
    // token, so they last only as long as the formula text.
    bool col_abs = false;
    std::string_view letters;
    bool row_abs = false;
    std::string_view digits;
};

bool split_ref(std::string_view t, RefParts& p)
{
    std::size_t i = 0;
    if (i < t.size() && t[i] == '$') {
        p.col_abs = true;
        ++i;
    }
    std::size_t s = i;
    while (i < t.size() && is_letter(t[i]))
        ++i;
    p.letters = t.substr(s, i - s);
    if (i < t.size() && t[i] == '$') {
        if (p.letters.empty()) { // "$5" is a row with its own anchor
            p.row_abs = p.col_abs;
            p.col_abs = false;
        } else {
            p.row_abs = true;
        }
        ++i;
    } else if (p.letters.empty() && p.col_abs) {
        // For "$5" the sign was first taken as the column's; with no letters it belongs to the
        // row.
        p.row_abs = true;
        p.col_abs = false;
    }
    s = i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    p.digits = t.substr(s, i - s);
    // The whole token must be used up, so "A1B" and "1.5" are no references.
    return i == t.size() && (!p.letters.empty() || !p.digits.empty());
}

// Needs letters that column_index accepts, as the result is used unchecked. With delta 1, "B"
// gives "C" and "$B" stays; leaving the sheet gives "#REF!".
std::string shift_column(const RefParts& p, long delta)
{
    std::string out = p.col_abs ? "$" : "";
    auto col = column_index(p.letters);
    long c = static_cast<long>(*col);
    if (!p.col_abs)
        c += delta;
    if (c < 1 || c > static_cast<long>(kMaxColumn))
        return "#REF!";
    return out + column_letter(static_cast<std::uint32_t>(c));
}

// The digits must have passed valid_row, which keeps std::stol from throwing.
std::string shift_row(const RefParts& p, long delta)
{
    std::string out = p.row_abs ? "$" : "";
    long r = std::stol(std::string(p.digits));
    if (!p.row_abs)
        r += delta;
    if (r < 1 || r > static_cast<long>(kMaxRow))
        return "#REF!";
    return out + std::to_string(r);
}

bool valid_row(std::string_view digits)
{
    if (digits.empty() || digits.size() > 7 || digits[0] == '0')
        return false;
    return std::stol(std::string(digits)) <= static_cast<long>(kMaxRow);
}

// Column and Row only say what a token could be: "SUM" reads as a column and the 5 in "A1+5" as a
// row. The caller has to see a colon beside them before moving them.
enum class RefKind { None, Cell, Column, Row };

RefKind ref_kind(std::string_view token, RefParts& p)
{
    if (!split_ref(token, p))
        return RefKind::None;
    bool col_ok = !p.letters.empty() && column_index(p.letters).has_value();
    if (col_ok && !p.digits.empty())
        return valid_row(p.digits) ? RefKind::Cell : RefKind::None;
    if (col_ok && p.digits.empty())
        return RefKind::Column;
    if (p.letters.empty() && valid_row(p.digits))
        return RefKind::Row;
    return RefKind::None;
}

// End of a quoted run starting at f[i] (its quote doubled inside stands for itself).
std::size_t quoted_end(std::string_view f, std::size_t i)
{
    const char quote = f[i];
    std::size_t j = i + 1;
    while (j < f.size()) {
        if (f[j] == quote) {
            if (j + 1 < f.size() && f[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    // A quote that is never closed runs to the end of the formula.
    return j;
}

} // namespace

std::string translate_formula(std::string_view f, long row_delta, long column_delta)
{
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"' || c == '\'') { // text literal or quoted sheet name, copied as it is
            std::size_t j = quoted_end(f, i);
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '[') { // table or external-book reference: copied as it is
            // Brackets nest, as in Table1[[#All],[Qty]], so only the one that brings the depth
            // back to 0 ends the run. If none does, the rest is copied.
            int depth = 0;
            std::size_t j = i;
            for (; j < f.size(); ++j) {
                if (f[j] == '[')
                    ++depth;
                if (f[j] == ']' && --depth == 0)
                    break;
            }
            j = j < f.size() ? j + 1 : j;
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        if (!is_token_char(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < f.size() && is_token_char(f[j]))
            ++j;
        std::string_view token = f.substr(i, j - i);
        char next = j < f.size() ? f[j] : '\0';
        RefParts parts;
        // What follows can rule a reference out: "LOG10(" is a function and "Q1!" a sheet name,
        // though both would pass as cells.
        RefKind kind =
            (next == '(' || next == '!' || next == '[') ? RefKind::None : ref_kind(token, parts);
        // The left side of a span such as "A:C" sees the colon ahead, the right side finds it as
        // the last character already written.
        bool in_span = next == ':' || (!out.empty() && out.back() == ':');
        if (kind == RefKind::Cell) {
            std::string column = shift_column(parts, column_delta);
            std::string row = shift_row(parts, row_delta);
            // One part off the sheet spoils the whole cell, so a single "#REF!" replaces it.
            // Otherwise, moved by (+1, +1), "SUM(B2:$C4)" becomes "SUM(C3:$C5)".
            out += (column == "#REF!" || row == "#REF!") ? "#REF!" : column + row;
        } else if (kind == RefKind::Column && in_span) {
            out += shift_column(parts, column_delta);
        } else if (kind == RefKind::Row && in_span) {
            out += shift_row(parts, row_delta);
        } else {
            out.append(token);
        }
        i = j;
    }
    return out;
}

} // namespace xlsx
