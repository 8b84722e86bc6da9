#pragma once

// The entry table's texts as cell texts, converted once per distinct value.

#include "brelvix/fec_table.h"
#include "brelvix/report_sheet.h"

#include <array>
#include <span>
#include <vector>

namespace brelvix {

// The display (UTF-8) texts of the entry table's values as shared cell
// texts: each value is converted once, on first use, and every cell showing
// it shares that copy; the entry labels and document references that need no
// conversion are borrowed from the table, and those that do are shared by
// value too (barring two labels in turn taking the same slot of recent_). Holds the table by
// reference: the table must outlive this and every cell made here.
class PoolTexts {
public:
    explicit PoolTexts(const FecTable& df) : df_(df) {}
    ~PoolTexts();
    PoolTexts(const PoolTexts&) = delete;
    PoolTexts& operator=(const PoolTexts&) = delete;

    // The value `id` of the column's pool as a text cell; an empty cell for
    // the missing value (id 0) or an empty text.
    Cell cell(Pool p, std::uint32_t id);
    // The pool and the per-entry ids of a text column, or null (p unchanged)
    // for the other columns and those the table lacks.
    const Column<std::uint32_t>* ids_of(Col c, Pool& p) const;
    // Fills the cells first[0], first[stride], ... with the text field of
    // each entry of `entries`, the column's ids gathered in one tight pass
    // first (entries in any order lie all over the table). False, nothing
    // filled, for a column that is no text column of the table.
    bool fill_text_column(Col c, std::span<const std::uint32_t> entries, Cell* first,
                          size_t stride);
    // The field of entry i as a cell: a date, an exact amount, or a text as
    // FecTable::field_text shows it; an empty cell for a missing value or a
    // text column the table lacks.
    Cell field_cell(size_t i, Col c);

private:
    const FecTable& df_;
    std::array<std::vector<const CellText*>, kPoolCount> texts_;
    // Per text list, the id last converted in each slot, chosen by a hash of
    // the text: a label that comes back on entries far apart shares the text
    // converted first, at a fixed cost however many labels differ. The hash
    // is kept too, so that a label met once costs no read of another.
    struct Recent {
        std::uint32_t hash = 0;
        std::uint32_t id = 0;
    };
    static constexpr size_t kRecentSlots = size_t{1} << 14;
    std::array<std::vector<Recent>, 2> recent_;
};

} // namespace brelvix
