/*
 * Reads and writes the cells of one worksheet, held in memory as rows sorted by index, each with
 * its cells sorted by column. Reads go through find_cell, which creates nothing and returns null
 * for an absent cell. Writes go through cell_for_write, which checks the position and inserts what
 * is lacking. A cell holds only an index into the style table of the workbook, so the style
 * setters derive a new index from the present one and hand it to set_style_index.
 */
#include "xlsx/book_data.h"
#include "xlsx/xml_util.h"

#include <algorithm>

namespace xlsx {

using detail::Cell;
using detail::Row;

namespace {

// Row and column are unsigned, so the comparison with 1 turns away 0. cell_for_write calls this
// before it touches the sheet, so a refused position inserts nothing.
void check_position(std::uint32_t row, std::uint32_t column)
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        throw Error(ErrorKind::Other, "Invalid cell position: row " + std::to_string(row) +
                                          ", column " + std::to_string(column));
}

// Relies on rows being sorted by index and cells by column. lower_bound gives the first entry not
// below the target: with rows 2 and 5, a search for 3 lands on 5, and the index comparison then
// reports the row as absent. The pointer leads into the sheet's own storage, so use it before
// anything is inserted.
const Cell* find_cell(const detail::SheetData& sheet, std::uint32_t row, std::uint32_t column)
{
    auto r = std::lower_bound(sheet.rows.begin(), sheet.rows.end(), row,
                              [](const Row& a, std::uint32_t b) { return a.index < b; });
    if (r == sheet.rows.end() || r->index != row)
        return nullptr;
    auto c = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                              [](const Cell& a, std::uint32_t b) { return a.column < b; });
    if (c == r->cells.end() || c->column != column)
        return nullptr;
    return &*c;
}

Cell& cell_for_write(detail::SheetData& sheet, std::uint32_t row, std::uint32_t column)
{
    check_position(row, column);
    auto r = std::lower_bound(sheet.rows.begin(), sheet.rows.end(), row,
                              [](const Row& a, std::uint32_t b) { return a.index < b; });
    // Inserting where lower_bound stopped keeps the order that find_cell needs: with rows 2 and 5,
    // row 3 goes in before 5. The sheet is not marked here, because a fresh row has no cells and
    // the insertion below marks it.
    if (r == sheet.rows.end() || r->index != row) {
        Row fresh;
        fresh.index = row;
        r = sheet.rows.insert(r, std::move(fresh));
    }
    auto c = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                              [](const Cell& a, std::uint32_t b) { return a.column < b; });
    if (c == r->cells.end() || c->column != column) {
        Cell fresh;
        fresh.column = column;
        c = r->cells.insert(c, std::move(fresh));
        sheet.changed = true;
    }
    return *c;
}

bool is_formula(const CellValue& v)
{
    return std::holds_alternative<Formula>(v);
}

} // namespace

// Takes ownership of the sheet data but only refers to the book, which must outlive this object.
Worksheet::Worksheet(detail::WorkbookData& book, std::unique_ptr<detail::SheetData> data)
    : book_(book), data_(std::move(data))
{
}

// Defined here rather than in the header, where SheetData is only declared: unique_ptr needs the
// complete type to delete it.
Worksheet::~Worksheet() = default;

const std::string& Worksheet::title() const
{
    return data_->name;
}

// Walks back from the last row and passes over rows without cells: if row 12 is stored empty and
// row 9 has cells, the result is 9.
std::uint32_t Worksheet::max_row() const
{
    for (auto r = data_->rows.rbegin(); r != data_->rows.rend(); ++r)
        if (!r->cells.empty())
            return r->index;
    return 0;
}

std::uint32_t Worksheet::max_column() const
{
    std::uint32_t m = 0;
    // Cells are sorted, so the last one of a row has its highest column; any row may be the
    // widest, so all are looked at.
    for (const auto& r : data_->rows)
        if (!r.cells.empty())
            m = std::max(m, r.cells.back().column);
    return m;
}

bool Worksheet::has_cell(std::uint32_t row, std::uint32_t column) const
{
    return find_cell(*data_, row, column) != nullptr;
}

CellValue Worksheet::value(std::uint32_t row, std::uint32_t column) const
{
    const Cell* c = find_cell(*data_, row, column);
    return c ? c->value : CellValue{};
}

void Worksheet::set_value(std::uint32_t row, std::uint32_t column, CellValue v)
{
    // Cleaning comes before the comparison below, so that the cell is compared with the text that
    // would really be stored.
    if (auto* s = std::get_if<std::string>(&v))
        if (detail::needs_cleaning(*s))
            *s = detail::xml_safe(*s);
    if (auto* f = std::get_if<Formula>(&v))
        if (detail::needs_cleaning(f->text))
            f->text = detail::xml_safe(f->text);
    Cell& cell = cell_for_write(*data_, row, column);
    // Writing back what a cell already holds keeps its stored form (cached results included).
    if (!(cell.flags & detail::kChanged) && cell.value == v)
        return;
    // Replacing a formula matters as much as writing one, so both the old and the new value are
    // tested, before the old one is overwritten.
    if (is_formula(cell.value) || is_formula(v))
        book_.formulas_changed = true;
    auto& styles = *book_.styles;
    const char* date_format = nullptr;
    if (std::holds_alternative<DateTime>(v))
        date_format = "yyyy-mm-dd h:mm:ss";
    else if (std::holds_alternative<Date>(v))
        date_format = "yyyy-mm-dd";
    else if (std::holds_alternative<TimeOfDay>(v))
        date_format = "h:mm:ss";
    else if (std::holds_alternative<Duration>(v))
        date_format = "[hh]:mm:ss";
    // A date written to a cell with a plain number format gets "yyyy-mm-dd"; a cell whose format
    // is of another kind keeps it.
    if (date_format && styles.number_kind(cell.style) == NumberKind::Plain)
        cell.style = styles.with_number_format(cell.style, date_format);
    cell.value = std::move(v);
    cell.flags |= detail::kChanged;
    data_->changed = true;
}

CellStyle Worksheet::style(std::uint32_t row, std::uint32_t column) const
{
    return book_.styles->style(style_index(row, column));
}
Font Worksheet::font(std::uint32_t row, std::uint32_t column) const
{
    return book_.styles->font(style_index(row, column));
}
Fill Worksheet::fill(std::uint32_t row, std::uint32_t column) const
{
    return book_.styles->fill(style_index(row, column));
}
Border Worksheet::border(std::uint32_t row, std::uint32_t column) const
{
    return book_.styles->border(style_index(row, column));
}
Alignment Worksheet::alignment(std::uint32_t row, std::uint32_t column) const
{
    return book_.styles->alignment(style_index(row, column));
}
Protection Worksheet::protection(std::uint32_t row, std::uint32_t column) const
{
    return book_.styles->protection(style_index(row, column));
}
std::string Worksheet::number_format(std::uint32_t row, std::uint32_t column) const
{
    return book_.styles->number_format(style_index(row, column));
}

// An absent cell reads as index 0, so the style getters above work for every position without
// creating a cell.
std::uint32_t Worksheet::style_index(std::uint32_t row, std::uint32_t column) const
{
    const Cell* c = find_cell(*data_, row, column);
    return c ? c->style : 0;
}

void Worksheet::set_style_index(std::uint32_t row, std::uint32_t column, std::uint32_t index)
{
    // An index beyond the table falls back to 0, so no cell is left pointing past its end.
    if (index >= book_.styles->xf_count())
        index = 0;
    Cell& cell = cell_for_write(*data_, row, column);
    // Returning early loses no change: if the cell was just created, cell_for_write has already
    // marked the sheet. kChanged is not touched below either, so set_value can still tell that the
    // value is as it was.
    if (cell.style == index)
        return;
    cell.style = index;
    data_->changed = true;
}

// Like the setters that follow, starts from the cell's present index, or 0 when it is absent, and
// creates the cell through set_style_index.
void Worksheet::set_font(std::uint32_t row, std::uint32_t column, const Font& font)
{
    set_style_index(row, column, book_.styles->with_font(style_index(row, column), font));
}
void Worksheet::set_fill(std::uint32_t row, std::uint32_t column, const Fill& fill)
{
    set_style_index(row, column, book_.styles->with_fill(style_index(row, column), fill));
}
void Worksheet::set_border(std::uint32_t row, std::uint32_t column, const Border& border)
{
    set_style_index(row, column, book_.styles->with_border(style_index(row, column), border));
}
void Worksheet::set_alignment(std::uint32_t row, std::uint32_t column, const Alignment& a)
{
    set_style_index(row, column, book_.styles->with_alignment(style_index(row, column), a));
}
void Worksheet::set_number_format(std::uint32_t row, std::uint32_t column, std::string_view code)
{
    set_style_index(row, column, book_.styles->with_number_format(style_index(row, column), code));
}
void Worksheet::set_style(std::uint32_t row, std::uint32_t column, const CellStyle& style)
{
    set_style_index(row, column, book_.styles->with_style(style_index(row, column), style));
}

const std::vector<CellRange>& Worksheet::merged_ranges() const
{
    return data_->merged;
}

std::optional<CellRange> Worksheet::merged_range_at(std::uint32_t row, std::uint32_t column) const
{
    for (const auto& m : data_->merged)
        if (m.contains(row, column))
            return m;
    return std::nullopt;
}

} // namespace xlsx
