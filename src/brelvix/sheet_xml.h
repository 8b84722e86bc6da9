#pragma once

// The XML of the report's sheets and of their cell formats.

#include "brelvix/report_sheet.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brelvix {

class ZipOutput;

// The cell formats of one workbook, one per distinct style in order of first
// use; format 0 is the default style.
class StyleTable {
public:
    StyleTable();
    // The format of the style, added when new.
    std::uint32_t index(const CellStyle& style)
    {
        std::uint32_t& slot = slots_[compact(style)];
        if (slot == kNone)
            slot = add(style);
        return slot;
    }
    // The workbook's xl/styles.xml for the formats added so far.
    std::string styles_xml() const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // Eleven bits that tell the styles apart.
    static std::uint32_t compact(const CellStyle& s)
    {
        return static_cast<std::uint32_t>(s.font) | static_cast<std::uint32_t>(s.border) << 3 |
               static_cast<std::uint32_t>(s.format) << 4 |
               static_cast<std::uint32_t>(s.alignment.horizontal) << 7 |
               static_cast<std::uint32_t>(s.alignment.vertical) << 9;
    }
    std::uint32_t add(const CellStyle& style);

    std::array<std::uint32_t, 2048> slots_;
    std::vector<CellStyle> styles_;
};

// Writes the sheet as a worksheet part into the part under way of `out`:
// extent, the tab shown first when `selected`, column widths (at most
// kMaxColumnWidth) as a spreadsheet stores them, then every cell holding a
// value or a style other than the default. Texts are written inline, without
// the characters XML cannot hold (bytes that are no UTF-8 read as U+FFFD) and
// cut to 32,767 characters, stored so that a spreadsheet reads what remains
// as it stands (carriage returns as references, an underscore that begins a
// spreadsheet's escape as "_x005F_"). Numbers are written as the shortest
// text that reads back as the same double, amounts of up to 15 significant
// digits as their exact decimal. Throws what `out` throws.
void write_sheet_xml(const Sheet& sheet, bool selected, StyleTable& styles, ZipOutput& out);

// A text as a cell shows it: without the characters an XML document cannot
// hold (control characters other than tab and line breaks, U+FFFE, U+FFFF),
// bytes that are no UTF-8 as U+FFFD, cut to 32,767 characters.
std::string cell_text(std::string_view text);

} // namespace brelvix
