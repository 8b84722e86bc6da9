#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::uint32_t kMaxColumn = 16384;

struct CellRef {
    std::uint32_t row = 0;    // 1-based
    std::uint32_t column = 0; // 1-based
    bool operator==(const CellRef&) const = default;
};

// A rectangle of cells, corners included ("A6:L20"; a single cell "B2" is B2:B2).
struct CellRange {
    CellRef first;
    CellRef last;
    bool contains(std::uint32_t row, std::uint32_t column) const
    {
        return row >= first.row && row <= last.row && column >= first.column &&
               column <= last.column;
    }
    bool operator==(const CellRange&) const = default;
};

// "A" -> 1, "L" -> 12, "XFD" -> 16384; empty when not a column name (case ignored).
std::optional<std::uint32_t> column_index(std::string_view letters);
// 1 -> "A", 12 -> "L".
std::string column_letter(std::uint32_t column);
// "B7" -> {7, 2}; "$B$7" is accepted.
std::optional<CellRef> parse_cell_ref(std::string_view text);
std::string cell_ref_text(std::uint32_t row, std::uint32_t column);
// "A6:L20" or "B2"; corners are put in order.
std::optional<CellRange> parse_range(std::string_view text);
std::string range_text(const CellRange& range);

} // namespace xlsx
