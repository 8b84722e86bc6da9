/*
 * Converts between the written form of cell addresses and ranges and their 1-based row and column
 * numbers. Ranges are built from two cell references, and those from a column name and a row
 * number, so the sheet limits are enforced at the lowest step. Parsing gives an empty optional for
 * bad input, whereas the functions that write text do not check their numbers.
 */
#include "xlsx/cell_ref.h"

#include <algorithm>

namespace xlsx {

std::optional<std::uint32_t> column_index(std::string_view letters)
{
    // Three letters at most also keep the sum below from overflowing.
    if (letters.empty() || letters.size() > 3)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return std::nullopt;
        // Letters are digits from 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28. "ZZZ" comes to
        // 18278 and fails the limit below.
        n = n * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    if (n > kMaxColumn)
        return std::nullopt;
    return n;
}

std::string column_letter(std::uint32_t column)
{
    std::string out;
    while (column > 0) {
        // Taking one off first makes up for the missing zero digit: 28 gives remainder 1, "B",
        // then 1 gives "A", so "AB"; 26 gives "Z" and stops. Column 0 gives an empty text.
        std::uint32_t rem = (column - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rem));
        column = (column - 1) / 26;
    }
    return out;
}

std::optional<CellRef> parse_cell_ref(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    std::size_t letters_start = i;
    while (i < text.size() &&
           ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')))
        ++i;
    auto column = column_index(text.substr(letters_start, i - letters_start));
    if (!column)
        return std::nullopt;
    if (i < text.size() && text[i] == '$')
        ++i;
    // At most seven digits are let through, so row cannot overflow before it is compared with
    // kMaxRow.
    if (i >= text.size() || text.size() - i > 7)
        return std::nullopt;
    std::uint32_t row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        row = row * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (row == 0 || row > kMaxRow)
        return std::nullopt;
    return CellRef{row, *column};
}

std::string cell_ref_text(std::uint32_t row, std::uint32_t column)
{
    return column_letter(column) + std::to_string(row);
}

std::optional<CellRange> parse_range(std::string_view text)
{
    auto colon = text.find(':');
    auto first = parse_cell_ref(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    CellRef last = *first;
    if (colon != std::string_view::npos) {
        auto second = parse_cell_ref(text.substr(colon + 1));
        if (!second)
            return std::nullopt;
        last = *second;
    }
    // Rows and columns are ordered separately, so "A20:L6" becomes A6:L20 although neither typed
    // corner is a corner of that result.
    CellRange range{{std::min(first->row, last.row), std::min(first->column, last.column)},
                    {std::max(first->row, last.row), std::max(first->column, last.column)}};
    return range;
}

std::string range_text(const CellRange& range)
{
    std::string out = cell_ref_text(range.first.row, range.first.column);
    // A single cell is written without a colon, which parse_range reads back as the same range.
    if (!(range.first == range.last))
        out += ":" + cell_ref_text(range.last.row, range.last.column);
    return out;
}

} // namespace xlsx
