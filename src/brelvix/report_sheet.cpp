/*
 * Lays out a sheet's cells and turns their values into text. The cells sit row after row in one
 * array, and a second array holds where each row ends, so a row's width is the gap between two
 * neighbouring ends. Methods that add, drop or move cells must keep the two in step. A cell
 * reference or row span lasts only until the array next changes its layout. The text functions
 * give a value's displayed form or just its length, and the two must agree because the length
 * sizes columns.
 */
#include "brelvix/report_sheet.h"

#include "brelvix/fec_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace brelvix {

namespace {

// A decimal number as the original's text conversion writes it: the shortest
// digits that read back to the same value, in fixed notation with at least
// one decimal between 1e-4 and 1e16, else in exponent notation ("1e+16").
std::string decimal_text(double v)
{
    // Not-a-number and infinity have no exponent to split off, so they leave before the parsing
    // below.
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back to the same double.
    // Scientific form puts them in one known layout, from which sign, digits and exponent are
    // taken apart and set again.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    std::string out;
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char ch : mantissa)
        if (ch != '.')
            digits += ch;
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + eb;
    }
    // 1234.5 arrives as "1.2345e+03": digits "12345", exponent 3, point 4, giving "1234.5". 0.05
    // has digits "5" and point -1, giving "0." + "0" + "5". 1000 has digits "1" and point 4, so
    // three zeros and ".0" are added.
    const int point = exponent + 1; // digits before the decimal point
    if (point <= 0)
        return out + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (static_cast<size_t>(point) >= digits.size())
        return out + digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    return out + digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
}

// The length of decimal_text of an amount's double, worked out from the
// amount: with at most 15 significant digits and 4 decimals the shortest
// round-trip text of its double is the amount itself, in fixed notation.
// 0 when the amount lies beyond.
size_t exact_amount_length(std::int64_t units, int scale)
{
    constexpr std::int64_t kExactDigits = 1000000000000000; // 10^15
    // The range test comes before the negation below, which would overflow on the smallest 64-bit
    // value.
    if (units <= -kExactDigits || units >= kExactDigits || scale > 4)
        return 0;
    size_t n = units < 0 ? 1 : 0;
    std::uint64_t u =
        units < 0 ? static_cast<std::uint64_t>(-units) : static_cast<std::uint64_t>(units);
    // Trailing zeros of the fraction are not shown: 1250 at scale 2 becomes 125 at scale 1, for
    // "12.5". A zero amount loses its whole scale and counts as "0.0".
    while (scale > 0 && u % 10 == 0) {
        u /= 10;
        --scale;
    }
    size_t digits = 1;
    for (std::uint64_t v = u; v >= 10; v /= 10)
        ++digits;
    // Digits before the point (at least "0"), the point, at least one after.
    const size_t whole =
        digits > static_cast<size_t>(scale) ? digits - static_cast<size_t>(scale) : 1;
    // For -5 at scale 2, "-0.05": one for the sign, one for the whole part, one for the point and
    // two decimals make 5.
    return n + whole + 1 + std::max<size_t>(static_cast<size_t>(scale), 1);
}

} // namespace

std::string_view num_format_text(NumFormat f)
{
    switch (f) {
    case NumFormat::General:
        return "General";
    case NumFormat::Euro:
        return kEuroFormat;
    case NumFormat::ShortEuro:
        return kShortEuroFormat;
    case NumFormat::Date:
        return kDateFormat;
    case NumFormat::DateTime:
        return "YYYY-MM-DD HH:MM:SS";
    case NumFormat::IsoDate:
        return "YYYY-MM-DD";
    }
    return "General";
}

// The scale is kept in a five-bit field, so it must lie between 0 and 31.
Cell Cell::of_amount(std::int64_t units, int scale)
{
    Cell c;
    c.kind = Kind::Amount;
    c.scale = static_cast<std::uint8_t>(scale);
    c.store(units);
    return c;
}

// The cell keeps the address of the view itself, not of its characters, so the view object must
// outlive the cell too. The scale field, free in a text cell, carries the flags. As many
// characters as bytes means that the text is ASCII, and its length can later be read from its
// size.
Cell Cell::of_borrowed_text(const std::string_view* text)
{
    Cell c;
    if (text != nullptr && !text->empty()) {
        const CellText::Measure m = CellText::measure(*text);
        c.kind = Kind::Text;
        c.scale = static_cast<std::uint8_t>(kBorrowed | (m.plain_xml ? kPlainXml : 0) |
                                            (m.chars == text->size() ? kAscii : 0));
        c.store(text);
    }
    return c;
}

// An amount's payload is an integer, so reading it through number() would take its bits for a
// double.
double Cell::value() const
{
    return kind == Kind::Amount ? amount_to_double(units(), scale) : number();
}

// Each field gets its own group of bits, so two styles share a key only when they are equal.
std::uint32_t CellStyle::key() const
{
    return static_cast<std::uint32_t>(font) |
           static_cast<std::uint32_t>(alignment.horizontal) << 4 |
           static_cast<std::uint32_t>(alignment.vertical) << 8 |
           static_cast<std::uint32_t>(border) << 12 | static_cast<std::uint32_t>(format) << 16;
}

std::string plain_text(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return {};
    case Cell::Kind::Text:
        return std::string(cell.text());
    case Cell::Kind::Number:
    case Cell::Kind::Amount:
        return decimal_text(cell.value());
    case Cell::Kind::Integer: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", cell.number());
        return buf;
    }
    case Cell::Kind::DateTime:
        return format_iso_date(static_cast<Day>(cell.number())) + " 00:00:00";
    case Cell::Kind::Bool:
        return cell.number() != 0 ? "True" : "False";
    }
    return {};
}

// UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts once.
size_t char_count(std::string_view s)
{
    size_t n = 0;
    for (const char ch : s)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++n;
    return n;
}

size_t plain_text_length(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return 0;
    case Cell::Kind::Text:
        return cell.text_measure().chars;
    case Cell::Kind::DateTime:
        return 19; // "2024-01-31 00:00:00"
    case Cell::Kind::Amount:
        // A real amount text has at least three characters, so 0 can only mean that the shortcut
        // does not apply and the text must be built.
        if (const size_t n = exact_amount_length(cell.units(), cell.scale); n != 0)
            return n;
        return plain_text(cell).size();
    default:
        return plain_text(cell).size(); // ASCII
    }
}

// Empty rows at the end are passed over here, though row_count() includes them.
int Sheet::max_row() const
{
    for (size_t r = ends_.size(); r > 0; --r)
        if (row_begin(r - 1) != ends_[r - 1])
            return static_cast<int>(r);
    return 1;
}

// Both numbers must be at least 1. With a sheet width of 5, asking for column 3 of a row of 2
// cells inserts 3 cells at that row's end, then raises its end and every later one by 3.
Cell& Sheet::cell(int row, int column)
{
    // Missing rows all end where the array ends, which makes them empty.
    if (ends_.size() < static_cast<size_t>(row))
        ends_.resize(static_cast<size_t>(row), static_cast<std::uint32_t>(cells_.size()));
    const auto index = static_cast<size_t>(row - 1);
    const size_t begin = row_begin(index);
    const size_t width = ends_[index] - begin;
    max_column_ = std::max(max_column_, column);
    if (width < static_cast<size_t>(column)) {
        const size_t grow = static_cast<size_t>(max_column_) - width;
        cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(ends_[index]), grow, Cell{});
        for (size_t k = index; k < ends_.size(); ++k)
            ends_[k] += static_cast<std::uint32_t>(grow);
    }
    return cells_[begin + static_cast<size_t>(column - 1)];
}

const Cell* Sheet::find(int row, int column) const
{
    if (row < 1 || column < 1 || ends_.size() < static_cast<size_t>(row))
        return nullptr;
    const auto index = static_cast<size_t>(row - 1);
    const size_t begin = row_begin(index);
    return ends_[index] - begin < static_cast<size_t>(column)
               ? nullptr
               : &cells_[begin + static_cast<size_t>(column - 1)];
}

Cell* Sheet::find(int row, int column)
{
    // The sheet is not const here, so the cell found may be handed out as writable.
    return const_cast<Cell*>(static_cast<const Sheet*>(this)->find(row, column));
}

RowCells Sheet::row(int row)
{
    const auto index = static_cast<size_t>(row - 1);
    const size_t begin = row_begin(index);
    return {cells_.data() + begin, ends_[index] - begin};
}

ConstRowCells Sheet::row(int row) const
{
    const auto index = static_cast<size_t>(row - 1);
    const size_t begin = row_begin(index);
    return {cells_.data() + begin, ends_[index] - begin};
}

RowCells Sheet::row_of_width(int r, int width)
{
    // The row count is tested first because row() does no bounds check. The row is fetched again
    // afterwards, as cell() may have moved the array.
    if (r > row_count() || row(r).size() < static_cast<size_t>(width))
        cell(r, width);
    return row(r);
}

// The sheet's width is not updated here: until recompute_extent() runs, max_column() can be too
// small and cell() may widen a row by too little.
void Sheet::append_row(std::span<Cell> cells)
{
    for (Cell& c : cells)
        cells_.push_back(std::move(c));
    ends_.push_back(static_cast<std::uint32_t>(cells_.size()));
}

void Sheet::append_row(Row&& cells)
{
    append_row(std::span<Cell>(cells));
}

void Sheet::append_empty_rows(size_t count, size_t width)
{
    cells_.resize(cells_.size() + count * width);
    for (size_t k = 0; k < count; ++k)
        ends_.push_back(ends_.empty() ? static_cast<std::uint32_t>(width)
                                      : ends_.back() + static_cast<std::uint32_t>(width));
}

void Sheet::reserve(size_t rows, size_t cells)
{
    ends_.reserve(ends_.size() + rows);
    cells_.reserve(cells_.size() + cells);
}

// No cell moves, because an empty row is just a repeated end: with ends 3 and 5, one row inserted
// before row 2 gives 3, 3, 5. Inserting right after the last row is allowed.
void Sheet::insert_rows(int row, int count)
{
    if (ends_.size() < static_cast<size_t>(row - 1))
        return; // nothing at or below that row
    const auto at = static_cast<size_t>(row - 1);
    const std::uint32_t begin = static_cast<std::uint32_t>(row_begin(at));
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(count),
                 begin);
}

void Sheet::delete_columns(int column, int count)
{
    // One pass over the cells, each kept cell moved once to its new place.
    const auto first = static_cast<size_t>(column - 1);
    size_t to = 0;
    size_t from = 0;
    for (std::uint32_t& end : ends_) {
        // At this point `from` is the row's old start, and `end` is still its old end. Deleting
        // column 2 from rows of 3 and 2 cells turns the ends 3 and 5 into 2 and 3.
        const size_t width = end - from;
        for (size_t c = 0; c < width; ++c, ++from)
            if (c < first || c >= first + static_cast<size_t>(count)) {
                if (to != from)
                    cells_[to] = std::move(cells_[from]);
                ++to;
            }
        end = static_cast<std::uint32_t>(to);
    }
    cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(to), cells_.end());
    recompute_extent();
}

void Sheet::insert_empty_rows(std::span<const RowInsert> rows)
{
    if (rows.empty())
        return;
    size_t added = 0;
    for (const RowInsert& r : rows)
        added += r.width;
    const size_t held = ends_.size();
    // The new row ends, and the first cell of each inserted row.
    std::vector<std::uint32_t> ends;
    ends.reserve(held + rows.size());
    std::vector<size_t> inserted_at;
    inserted_at.reserve(rows.size());
    size_t shift = 0;
    size_t k = 0;
    // The loop runs one step past the last row to take rows inserted after it. With ends 2 and 4,
    // a row of width 3 before row 2 starts at cell 2, and the new ends are 2, 5 and 7. The old
    // ends stay in place until the cells have moved, since row_begin() reads them.
    for (size_t r = 0; r <= held; ++r) {
        for (; k < rows.size() && rows[k].before - 1 == r; ++k) {
            inserted_at.push_back(row_begin(r) + shift);
            shift += rows[k].width;
            ends.push_back(static_cast<std::uint32_t>(row_begin(r) + shift));
        }
        if (r < held)
            ends.push_back(static_cast<std::uint32_t>(ends_[r] + shift));
    }

    // The array grows only when it lacks room, and then to the size needed.
    if (cells_.capacity() < cells_.size() + added)
        cells_.reserve(cells_.size() + added);
    cells_.resize(cells_.size() + added);
    // From the last row up, each cell moves down past the rows inserted
    // above it, into a place already emptied.
    k = rows.size();
    for (size_t r = held; r-- > 0;) {
        // A row inserted directly before row r still pushes r down, so only insertions further
        // below are taken off the shift.
        for (; k > 0 && rows[k - 1].before - 1 > r; --k)
            shift -= rows[k - 1].width;
        // Nothing is inserted above the rows that remain, so they stay where they are.
        if (shift == 0)
            break;
        // Going from the last cell back keeps an overlapping move from overwriting cells not yet
        // moved.
        for (size_t i = ends_[r]; i-- > row_begin(r);)
            cells_[i + shift] = std::move(cells_[i]);
    }
    // A cell moved from keeps its style: the inserted rows start afresh.
    for (size_t j = 0; j < rows.size(); ++j)
        std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(inserted_at[j]), rows[j].width,
                    Cell{});
    ends_ = std::move(ends);
    recompute_extent();
}

void Sheet::recompute_extent()
{
    max_column_ = 0;
    for (size_t r = 0; r < ends_.size(); ++r)
        max_column_ = std::max(max_column_, static_cast<int>(ends_[r] - row_begin(r)));
}

// Letters run from 1 to 26 with no zero, hence the minus one at each step: 28 gives 'B', then 1
// gives 'A', for "AB". Zero or less gives an empty text.
std::string column_letter(int column)
{
    std::string s;
    for (; column > 0; column = (column - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (column - 1) % 26));
    return s;
}

// Expects capital letters A to Z: "AB" is 1 * 26 + 2 = 28. An empty text gives 0.
int column_number(std::string_view letters)
{
    int n = 0;
    for (const char ch : letters)
        n = n * 26 + (ch - 'A' + 1);
    return n;
}

} // namespace brelvix
