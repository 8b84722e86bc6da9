#pragma once

// Where the rows of a block go when they change places, and the rewriting of the parts that
// name cells of those rows (comments, note shapes, threaded comments, hyperlinks).

#include "xlsx/workbook.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx::detail {

// A checked RowPermutation. Throws Error (Other) when `from` is not a permutation of 0..n-1 or
// the block does not lie in the sheet.
class RowMap {
public:
    explicit RowMap(const RowPermutation& permutation);

    // The row a row of the block goes to (itself for a row outside it).
    std::uint32_t destination(std::uint32_t row) const;
    // Whether some row of the block goes elsewhere.
    bool moves_anything() const { return moves_; }

    std::uint32_t first_row() const { return first_row_; }
    std::uint32_t last_row() const;
    std::uint32_t first_column() const { return first_column_; }
    std::uint32_t last_column() const { return last_column_; }

private:
    std::uint32_t first_row_;
    std::uint32_t first_column_;
    std::uint32_t last_column_;
    std::vector<std::uint32_t> to_; // to_[k]: where row first_row_ + k goes
    bool moves_ = false;
};

// What becomes of a cell range when the rows move: a range outside the block, or in rows that
// stay, Stays; a range inside one row of the block Moves with it; a range that covers rows of
// the block going elsewhere and does not fit in one of them (several rows, or across the
// block's side) is Stuck, as no single place is right for it.
enum class RangeFate { Stays, Moves, Stuck };
struct MovedRange {
    RangeFate fate = RangeFate::Stays;
    CellRange range; // where it lies afterwards (as before unless it Moves)
};
MovedRange move_range(const RowMap& map, const CellRange& range);

// The markup with the ref attribute of every element of that local name moved as move_range
// says; a Stuck one keeps its ref and "<label> <ref>" is added to `stuck`. Refs that are no
// cell range are left alone. Throws std::runtime_error on an unterminated tag.
std::string move_element_refs(std::string_view xml, std::string_view element, const RowMap& map,
                              std::string_view label, std::vector<std::string>& stuck);

// A legacy drawing with the note shapes of moved cells following them: each Note shape names
// its cell in zero-based Row and Column, and its box lies between the zero-based rows of the
// third and seventh numbers of its Anchor. The box moves whole, by as many rows as the cell, and
// stops at the sheet's first or last row with its height kept; one with a row that is no row of
// the sheet stays as written. Other shapes (form controls) stay. Throws std::runtime_error on an
// unterminated tag.
std::string move_note_shapes(std::string_view vml, const RowMap& map);

} // namespace xlsx::detail
