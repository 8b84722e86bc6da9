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
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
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
    const int point = exponent + 1; // digits before the decimal point
    if (point <= 0)
        return out + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (static_cast<size_t>(point) >= digits.size())
        return out + digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    return out + digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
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

Cell Cell::of_amount(std::int64_t units, int scale)
{
    Cell c;
    c.kind = Kind::Amount;
    c.scale = static_cast<std::uint8_t>(scale);
    c.units = units;
    return c;
}

double Cell::value() const
{
    return kind == Kind::Amount ? amount_to_double(units, scale) : number;
}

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
        return cell.text;
    case Cell::Kind::Number:
    case Cell::Kind::Amount:
        return decimal_text(cell.value());
    case Cell::Kind::Integer: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", cell.number);
        return buf;
    }
    case Cell::Kind::DateTime:
        return format_iso_date(static_cast<Day>(cell.number)) + " 00:00:00";
    case Cell::Kind::Bool:
        return cell.number != 0 ? "True" : "False";
    }
    return {};
}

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
        return char_count(cell.text);
    case Cell::Kind::DateTime:
        return 19; // "2024-01-31 00:00:00"
    default:
        return plain_text(cell).size(); // ASCII
    }
}

int Sheet::max_row() const
{
    for (size_t r = rows_.size(); r > 0; --r)
        if (!rows_[r - 1].empty())
            return static_cast<int>(r);
    return 1;
}

Cell& Sheet::cell(int row, int column)
{
    if (rows_.size() < static_cast<size_t>(row))
        rows_.resize(static_cast<size_t>(row));
    Row& r = rows_[static_cast<size_t>(row - 1)];
    if (r.size() < static_cast<size_t>(column))
        r.resize(static_cast<size_t>(column));
    max_column_ = std::max(max_column_, column);
    return r[static_cast<size_t>(column - 1)];
}

const Cell* Sheet::find(int row, int column) const
{
    if (row < 1 || column < 1 || rows_.size() < static_cast<size_t>(row))
        return nullptr;
    const Row& r = rows_[static_cast<size_t>(row - 1)];
    return r.size() < static_cast<size_t>(column) ? nullptr : &r[static_cast<size_t>(column - 1)];
}

Cell* Sheet::find(int row, int column)
{
    return const_cast<Cell*>(static_cast<const Sheet*>(this)->find(row, column));
}

void Sheet::insert_rows(int row, int count)
{
    if (rows_.size() < static_cast<size_t>(row - 1))
        return; // nothing at or below that row
    rows_.insert(rows_.begin() + (row - 1), static_cast<size_t>(count), Row{});
}

void Sheet::delete_columns(int column, int count)
{
    for (Row& r : rows_) {
        const auto first = static_cast<size_t>(column - 1);
        if (r.size() <= first)
            continue;
        const size_t last = std::min(r.size(), first + static_cast<size_t>(count));
        r.erase(r.begin() + static_cast<std::ptrdiff_t>(first),
                r.begin() + static_cast<std::ptrdiff_t>(last));
    }
    recompute_extent();
}

void Sheet::recompute_extent()
{
    max_column_ = 0;
    for (const Row& r : rows_)
        max_column_ = std::max(max_column_, static_cast<int>(r.size()));
}

std::string column_letter(int column)
{
    std::string s;
    for (; column > 0; column = (column - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (column - 1) % 26));
    return s;
}

int column_number(std::string_view letters)
{
    int n = 0;
    for (const char ch : letters)
        n = n * 26 + (ch - 'A' + 1);
    return n;
}

} // namespace brelvix
