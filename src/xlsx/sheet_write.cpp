#include "xlsx/book_data.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace xlsx::detail {

namespace {

void append_uint(std::string& out, std::uint64_t v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_column(std::string& out, std::uint32_t column)
{
    char buf[4];
    int n = 0;
    while (column > 0) {
        buf[n++] = static_cast<char>('A' + (column - 1) % 26);
        column = (column - 1) / 26;
    }
    while (n > 0)
        out.push_back(buf[--n]);
}

// A shared formula whose anchor was overwritten (or dropped on loading) can no longer be
// pointed to: its followers are written out with their own formulas.
void unshare_broken_formulas(SheetData& sheet)
{
    std::vector<int> broken = sheet.orphaned_shared;
    for (const auto& row : sheet.rows)
        for (const auto& cell : row.cells)
            if ((cell.flags & kSharedAnchor) && (cell.flags & kChanged))
                broken.push_back(cell.shared_index);
    if (broken.empty())
        return;
    for (auto& row : sheet.rows)
        for (auto& cell : row.cells)
            if ((cell.flags & kSharedFollower) &&
                std::find(broken.begin(), broken.end(), cell.shared_index) != broken.end())
                cell.flags |= kChanged;
}

// Writes the cell table of a sheet: rows in order, unchanged cells as their stored bytes,
// changed ones from their typed values. Tracks the used range for the dimension hint.
class SheetWriter {
public:
    SheetWriter(SheetData& sheet, SharedStrings& strings, DateSystem system)
        : sheet_(sheet), strings_(strings), system_(system), p_(sheet.ns_prefix)
    {
        v_open_ = "<" + p_ + "v>";
        v_close_ = "</" + p_ + "v>";
        cell_close_ = "</" + p_ + "c>";
    }

    std::string write()
    {
        unshare_broken_formulas(sheet_);
        reserve();
        out_ += sheet_.head;
        const std::size_t head_size = out_.size();
        out_ += "<" + p_ + "sheetData>";
        const std::size_t body_start = out_.size();
        for (const auto& row : sheet_.rows)
            write_row(row);
        if (out_.size() == body_start) {
            out_.resize(head_size);
            out_ += "<" + p_ + "sheetData/>";
        } else {
            out_ += "</" + p_ + "sheetData>";
        }
        out_ += sheet_.tail;
        update_dimension(head_size);
        return std::move(out_);
    }

private:
    void reserve()
    {
        std::size_t cell_count = 0;
        for (const auto& row : sheet_.rows)
            cell_count += row.cells.size();
        out_.reserve(sheet_.head.size() + sheet_.tail.size() + sheet_.pool.size() +
                     cell_count * 48 + sheet_.rows.size() * 32 + 64);
    }

    // A row keeps its own attributes (height, style, hidden …) as they were written; a row
    // left with neither cells nor attributes is dropped.
    void write_row(const Row& row)
    {
        if (row.cells.empty() && row.attributes.empty())
            return;
        out_ += "<" + p_ + "row r=\"";
        append_uint(out_, row.index);
        out_ += '"';
        out_ += row.attributes;
        if (row.cells.empty()) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        for (const auto& cell : row.cells)
            write_cell(row, cell);
        out_ += "</" + p_ + "row>";
    }

    // A changed cell that holds neither a value nor a style is not written at all.
    static bool is_blank_change(const Cell& cell)
    {
        if (!(cell.flags & kChanged) || cell.style != 0)
            return false;
        if (is_empty(cell.value))
            return true;
        const auto* s = std::get_if<std::string>(&cell.value);
        return s && s->empty();
    }

    void write_cell(const Row& row, const Cell& cell)
    {
        if (is_blank_change(cell))
            return;
        note_used(row.index, cell.column);
        out_ += "<" + p_ + "c r=\"";
        append_column(out_, cell.column);
        append_uint(out_, row.index);
        out_ += '"';
        if (cell.style != 0) {
            out_ += " s=\"";
            append_uint(out_, cell.style);
            out_ += '"';
        }
        if (!(cell.flags & kChanged)) {
            out_.append((cell.flags & kRawInSource) ? sheet_.source : sheet_.pool, cell.raw_offset,
                        cell.raw_length);
            return;
        }
        std::visit([&](const auto& v) { write_value(v); }, cell.value);
    }

    void write_value(std::monostate) { out_ += "/>"; }
    void write_value(bool v)
    {
        out_ += " t=\"b\">" + v_open_ + (v ? "1" : "0") + v_close_ + cell_close_;
    }
    void write_value(std::int64_t v) { write_number(static_cast<double>(v), v, false); }
    // A decimal keeps its kind through the file: a whole one is written as "72.0", which
    // openpyxl reads back as a float (spreadsheet programs read any form as the same number).
    void write_value(double v) { write_number(v, 0, true); }
    // Serials of dates and times need no decimal mark: their number format gives their kind.
    void write_value(const DateTime& v) { write_number(to_serial(v, system_), 0, false); }
    void write_value(const Date& v) { write_number(to_serial(v, system_), 0, false); }
    void write_value(const TimeOfDay& v) { write_number(to_serial(v), 0, false); }
    void write_value(const Duration& v) { write_number(to_serial(v), 0, false); }

    // Text always goes to the shared strings, never as a formula or inline.
    void write_value(const std::string& v)
    {
        if (v.empty()) {
            out_ += "/>";
            return;
        }
        out_ += " t=\"s\">";
        out_ += v_open_;
        append_uint(out_, strings_.intern(v));
        out_ += v_close_;
        out_ += cell_close_;
    }

    // No cached result: the workbook asks for a recalculation on opening.
    void write_value(const Formula& v)
    {
        std::string_view text = v.text;
        if (!text.empty() && text.front() == '=')
            text.remove_prefix(1);
        out_ += "><" + p_ + "f>";
        append_escaped(out_, text, false);
        out_ += "</" + p_ + "f>" + cell_close_;
    }

    void write_value(const ErrorValue& v)
    {
        out_ += " t=\"e\">" + v_open_;
        append_escaped(out_, v.text, false);
        out_ += v_close_ + cell_close_;
    }

    // A whole number is written from `whole` unless `decimal_kind`; a value XML cannot hold
    // as a number becomes the #NUM! error.
    void write_number(double d, std::int64_t whole, bool decimal_kind)
    {
        if (!std::isfinite(d)) {
            out_ += " t=\"e\">" + v_open_ + "#NUM!" + v_close_ + cell_close_;
            return;
        }
        out_ += '>';
        out_ += v_open_;
        if (decimal_kind || static_cast<double>(whole) != d) {
            out_ += format_decimal(d, decimal_kind);
        } else {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, whole);
            out_.append(buf, r.ptr);
        }
        out_ += v_close_;
        out_ += cell_close_;
    }

    void note_used(std::uint32_t row, std::uint32_t column)
    {
        if (min_row_ == 0)
            min_row_ = row;
        max_row_ = row;
        if (min_col_ == 0 || column < min_col_)
            min_col_ = column;
        max_col_ = std::max(max_col_, column);
    }

    // Keeps the used-range hint of the head in step with what is written.
    void update_dimension(std::size_t head_size)
    {
        std::string dim_tag = "<" + p_ + "dimension";
        auto d = out_.find(dim_tag);
        if (d == std::string::npos || d >= head_size)
            return;
        auto tag_end = out_.find('>', d);
        auto ref = out_.find("ref=\"", d);
        if (ref == std::string::npos || ref >= tag_end)
            return;
        auto value_start = ref + 5;
        auto value_end = out_.find('"', value_start);
        std::string range = min_row_ == 0
                                ? std::string("A1")
                                : range_text({{min_row_, min_col_}, {max_row_, max_col_}});
        out_.replace(value_start, value_end - value_start, range);
    }

    SheetData& sheet_;
    SharedStrings& strings_;
    DateSystem system_;
    const std::string& p_;
    std::string v_open_, v_close_, cell_close_;
    std::string out_;
    std::uint32_t min_row_ = 0, max_row_ = 0, min_col_ = 0, max_col_ = 0;
};

} // namespace

std::string write_sheet_xml(SheetData& sheet, SharedStrings& strings, DateSystem system)
{
    return SheetWriter(sheet, strings, system).write();
}

} // namespace xlsx::detail
