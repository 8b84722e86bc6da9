// The sheet operations of the report: alignment, number formats, borders,
// widths, titles, ledger sheets and the grouping of the third parties' ledger.

#include "brelvix/excel_exporter.h"

#include "brelvix/fec_values.h"
#include "brelvix/pool_texts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace brelvix {

namespace {

// Two cells hold the same key: same kind and value.
std::string key_of(const Cell* c)
{
    if (c == nullptr || !c->has_value())
        return {};
    return static_cast<char>('0' + static_cast<int>(c->kind)) + plain_text(*c);
}

// A running sum as the subtotal row shows it: a whole 0 until an amount is
// added. Amounts are summed exactly, in units of the finest scale met.
struct Sum {
    WideUnits units = 0;
    int scale = 0;
    double other = 0; // numbers that are no exact amounts
    bool any = false;
    void add(const Cell* c)
    {
        if (c == nullptr || c->value() == 0)
            return;
        if (c->kind == Cell::Kind::Amount) {
            for (; scale < c->scale; ++scale)
                units *= 10;
            units += static_cast<WideUnits>(c->units()) * pow10_i64(scale - c->scale);
            any = true;
        } else if (c->kind == Cell::Kind::Number || c->kind == Cell::Kind::Integer) {
            other += c->number();
            any = true;
        }
    }
    Sum minus(const Sum& o) const
    {
        Sum d = *this;
        for (; d.scale < o.scale; ++d.scale)
            d.units *= 10;
        d.units -= o.units * pow10_i64(d.scale - o.scale);
        d.other -= o.other;
        d.any = any || o.any;
        return d;
    }
    Cell cell() const
    {
        if (!any)
            return Cell::of_integer(0);
        const bool fits = units >= std::numeric_limits<std::int64_t>::min() &&
                          units <= std::numeric_limits<std::int64_t>::max();
        if (other == 0 && fits)
            return Cell::of_amount(static_cast<std::int64_t>(units), scale);
        return Cell::of_number(wide_amount_to_double(units, scale) + other);
    }
};

struct KeySums {
    Sum debit, credit;
};

Cell styled(Cell c, Font font, Alignment alignment)
{
    c.style.font = font;
    c.style.alignment = alignment;
    return c;
}

// A row the grouping inserts, as it is before the name columns go: its width
// and the cells it holds, by column.
struct Inserted {
    int width = 0;
    std::array<std::pair<int, Cell>, 4> cells{};
    int count = 0;

    void put(int column, Cell c)
    {
        width = std::max(width, column);
        cells[static_cast<size_t>(count++)] = {column, std::move(c)};
    }
    const Cell* find(int column) const
    {
        for (int k = 0; k < count; ++k)
            if (cells[static_cast<size_t>(k)].first == column)
                return &cells[static_cast<size_t>(k)].second;
        return nullptr;
    }
};

Inserted subtotal_row(const std::string& name, const KeySums& sums)
{
    Inserted row;
    row.put(6, styled(Cell::of_text("TOTAL " + name), Font::Subtotal, kLeft));
    row.put(7, styled(sums.debit.cell(), Font::Subtotal, kCentered));
    row.put(8, styled(sums.credit.cell(), Font::Subtotal, kCentered));
    row.put(9, styled(sums.debit.minus(sums.credit).cell(), Font::Subtotal, kCentered));
    return row;
}

// A third party's name as its group heading.
Cell heading_cell(const Cell* name)
{
    Cell c = name != nullptr ? *name : Cell{};
    c.style = CellStyle{};
    return styled(std::move(c), Font::GroupHeading, kLeft);
}

Inserted heading_row(int column, const Cell* name)
{
    Inserted row;
    row.put(column, heading_cell(name));
    return row;
}

} // namespace

Sheet& ReportWorkbook::add_sheet(std::string name)
{
    sheets_.push_back(std::make_unique<Sheet>(std::move(name)));
    return *sheets_.back();
}

Sheet* ReportWorkbook::sheet(std::string_view name)
{
    for (auto& s : sheets_)
        if (s->name() == name)
            return s.get();
    return nullptr;
}

void apply_alignment(Sheet& worksheet, std::string_view col_letter, Alignment alignment,
                     int start_row)
{
    const int column = column_number(col_letter);
    const int last = worksheet.max_row();
    for (int r = start_row; r <= last; ++r)
        worksheet.row_of_width(r, column)[static_cast<size_t>(column - 1)].style.alignment =
            alignment;
}

void apply_number_format(Sheet& worksheet, const std::vector<int>& col_indices,
                         NumFormat num_format, int start_row)
{
    const int last = worksheet.max_row();
    for (int r = std::max(start_row, 1); r <= std::min(last, worksheet.row_count()); ++r) {
        const RowCells row = worksheet.row(r);
        for (const int position : col_indices)
            if (position >= 0 && static_cast<size_t>(position) < row.size() &&
                row[static_cast<size_t>(position)].has_value())
                row[static_cast<size_t>(position)].style.format = num_format;
    }
}

void apply_borders(Sheet& worksheet, int start_row, int start_col)
{
    const int last_row = worksheet.max_row();
    const int last_col = worksheet.max_column();
    for (int r = start_row; r <= last_row; ++r) {
        const RowCells row = worksheet.row_of_width(r, last_col);
        for (int c = start_col; c <= last_col; ++c)
            row[static_cast<size_t>(c - 1)].style.border = true;
    }
}

void add_title_to_sheet(Sheet& worksheet, std::string_view input_file_path, Font font_style)
{
    worksheet.insert_rows(1, 1);
    Cell& title = worksheet.cell(1, 1);
    title = Cell::of_text("Résultats de l'analyse du fichier " + std::string(input_file_path));
    title.style.font = font_style;
}

void adjust_column_width(Sheet& worksheet, int start_row, double width_multiplier)
{
    const int last_col = worksheet.max_column();
    std::vector<size_t> measure(static_cast<size_t>(last_col), 0);
    for (int r = std::max(start_row, 1); r <= worksheet.row_count(); ++r) {
        const ConstRowCells row = static_cast<const Sheet&>(worksheet).row(r);
        for (size_t c = 0; c < row.size(); ++c)
            if (row[c].has_value())
                measure[c] = std::max(measure[c], plain_text_length(row[c]));
    }
    for (int c = 1; c <= last_col; ++c)
        worksheet.set_width(c, static_cast<double>(measure[static_cast<size_t>(c - 1)] + 2) *
                                   width_multiplier);
}

void format_worksheet(Sheet& worksheet, const std::vector<std::string>& alignment_cols,
                      const std::vector<std::vector<int>>& number_format_cols,
                      const std::vector<NumFormat>& number_formats, int start_row,
                      double width_multiplier)
{
    for (const std::string& letter : alignment_cols)
        apply_alignment(worksheet, letter, kCentered);
    const size_t pairs = std::min(number_format_cols.size(), number_formats.size());
    for (size_t k = 0; k < pairs; ++k)
        apply_number_format(worksheet, number_format_cols[k], number_formats[k]);
    apply_borders(worksheet, start_row, 1);
    adjust_column_width(worksheet, start_row, width_multiplier);
}

void process_grand_livre_sheet(const FecTable& df, const EntryList& details_df,
                               const std::string& sheet_name, ReportWorkbook& writer,
                               std::string_view input_file_path, Font font_style,
                               const std::vector<Col>& columns_to_keep, int date_col_index,
                               PoolTexts* shared_texts)
{
    std::optional<PoolTexts> own_texts;
    if (shared_texts == nullptr)
        shared_texts = &own_texts.emplace(df);
    PoolTexts& texts = *shared_texts;
    std::vector<Col> columns = columns_to_keep;
    std::vector<std::uint32_t> order(details_df.begin(), details_df.end());
    if (columns.empty()) {
        for (const std::string& name : df.columns)
            for (int k = 0; k < kColCount; ++k)
                if (column_name(static_cast<Col>(k)) == name)
                    columns.push_back(static_cast<Col>(k));
    } else {
        // By account number, then date (missing ones last), the file's order
        // kept among equals: one 64-bit key per entry, its place as the tie.
        const StringPool& nums = df.pool(Pool::CompteNum);
        std::vector<std::uint32_t> ids(nums.size() > 0 ? nums.size() - 1 : 0);
        std::iota(ids.begin(), ids.end(), 1u);
        std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
            return df.compte_num_less(nums.view(a), nums.view(b));
        });
        std::vector<std::uint64_t> rank(nums.size(), ids.size() + 1); // a missing number last
        for (size_t k = 0; k < ids.size(); ++k)
            rank[ids[k]] = k;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            const std::uint32_t i = order[k];
            keyed[k] = {rank[df.compte_num[i]] << 32 | day_order(df.date[i]),
                        static_cast<std::uint32_t>(k)};
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::uint32_t> sorted(order.size());
        for (size_t k = 0; k < keyed.size(); ++k)
            sorted[k] = order[keyed[k].second];
        order = std::move(sorted);
    }

    Sheet& sheet = writer.add_sheet(sheet_name);
    // Room for the title row too: it comes on top once the rows are in, and
    // must not make the cells move to a larger array.
    sheet.reserve(order.size() + 2, (order.size() + 2) * columns.size());
    Row row;
    for (const Col c : columns) {
        Cell h = Cell::of_text(column_name(c));
        h.style = CellStyle{Font::Header, {HAlign::Center, VAlign::Top}, true, NumFormat::General};
        row.push_back(std::move(h));
    }
    sheet.append_row(std::span<Cell>(row));
    // Sorted entries lie all over the table: the cells are filled one column
    // at a time, the column's values for every row gathered first in a loop
    // that keeps many reads of the table in flight.
    const int first = sheet.row_count() + 1;
    sheet.append_empty_rows(order.size(), columns.size());
    if (!order.empty()) {
        Cell* cells = sheet.row(first).data();
        const size_t width = columns.size();
        for (size_t c = 0; c < width; ++c)
            if (!texts.fill_text_column(columns[c], order, cells + c, width))
                for (size_t k = 0; k < order.size(); ++k)
                    cells[k * width + c] = texts.field_cell(order[k], columns[c]);
    }
    sheet.recompute_extent();

    add_title_to_sheet(sheet, input_file_path, font_style);
    format_worksheet(sheet, {"A", "B", "C", "D", "E", "G", "H"}, {{date_col_index}, {6, 7}},
                     {NumFormat::Date, NumFormat::Euro}, 2, 1.3);
}

void insert_blank_rows_on_change(Sheet& worksheet, int col_index, int comp_aux_col_index,
                                 int start_row)
{
    // The ledger may be a million rows: it is never held twice. The rows to
    // insert are worked out first, reading the sheet as it stands; the name
    // columns are then removed and the rows inserted, each cell moved in
    // place. Row numbers below count as if the first heading were in row 2
    // already: row 2 is that heading, row r > 2 the sheet's row r - 1.
    if (worksheet.row_count() == 0)
        worksheet.append_row(Row{});
    const int held = worksheet.row_count();
    const int last = held + 1;
    Inserted first;
    first.width = std::max(worksheet.max_column(), comp_aux_col_index - 1);
    first.put(comp_aux_col_index - 1, heading_cell(worksheet.find(2, comp_aux_col_index)));
    auto at = [&](int r, int c) -> const Cell* {
        if (r == 2)
            return first.find(c); // its other cells are empty, and read as absent
        if (r < 1 || r > last)
            return nullptr;
        return worksheet.find(r < 2 ? r : r - 1, c);
    };
    // The rows to insert, as compact as they can be kept: where each goes
    // and its width once the name columns are gone, then its cells in turn
    // with their columns as they stand before.
    constexpr int kRemoved = 2;
    std::vector<Sheet::RowInsert> places;
    std::vector<std::uint8_t> counts;
    struct Placed {
        std::uint32_t column;
        Cell cell;
    };
    std::vector<Placed> cells;
    auto keep = [&](std::uint32_t before, Inserted row) {
        places.push_back(
            {before, static_cast<std::uint32_t>(
                         row.width - std::clamp(row.width - comp_aux_col_index + 1, 0, kRemoved))});
        counts.push_back(static_cast<std::uint8_t>(row.count));
        for (int j = 0; j < row.count; ++j) {
            auto& [column, cell] = row.cells[static_cast<size_t>(j)];
            cells.push_back({static_cast<std::uint32_t>(column), std::move(cell)});
        }
    };
    // Rows inserted now go before row r, or after the last row.
    auto insert_before = [&](int r, Inserted row) {
        keep(static_cast<std::uint32_t>(r <= 2 ? r : r - 1), std::move(row));
    };
    // Once row 2 is read, the first heading takes its place among the rows
    // to insert, after those that go before it.
    auto row_read = [&](int r) {
        if (r == 2)
            keep(2, first);
    };
    auto name_of = [&](int r) {
        const Cell* c = at(r, comp_aux_col_index);
        return c != nullptr ? plain_text(*c) : std::string();
    };

    // Sums per key of the rows from start_row above the row being read: a
    // subtotal counts every row above the break that carries the ending key.
    std::unordered_map<std::string, KeySums> sums;
    auto add_row = [&](int r) {
        KeySums& s = sums[key_of(at(r, col_index))];
        s.debit.add(at(r, 7));
        s.credit.add(at(r, 8));
    };

    if (start_row >= 1 && start_row <= last)
        add_row(start_row);
    for (int r = 1; r <= std::min(start_row, last); ++r)
        row_read(r);

    std::string prev_key;
    std::string prev_name;
    for (int r = std::max(start_row, 0) + 1; r <= last; ++r) {
        const std::string key = key_of(at(r, col_index));
        if (key != prev_key && !prev_key.empty()) {
            insert_before(r, subtotal_row(prev_name, sums[prev_key]));
            insert_before(r, heading_row(3, at(r, comp_aux_col_index)));
        }
        add_row(r);
        prev_key = key;
        prev_name = name_of(r);
        row_read(r);
    }
    // The last third party is totalled like every other.
    if (!prev_key.empty())
        insert_before(last + 1, subtotal_row(prev_name, sums[prev_key]));

    sums = {};
    worksheet.delete_columns(comp_aux_col_index, kRemoved);
    // Where column c of an inserted row stands once the name columns are
    // gone; 0 for those removed.
    auto kept_column = [&](int c) {
        return c < comp_aux_col_index ? c : c >= comp_aux_col_index + kRemoved ? c - kRemoved : 0;
    };
    worksheet.insert_empty_rows(places);
    size_t next = 0;
    for (size_t k = 0; k < places.size(); ++k) {
        const RowCells row = worksheet.row(static_cast<int>(places[k].before + k));
        for (int j = 0; j < counts[k]; ++j, ++next)
            if (const int to = kept_column(static_cast<int>(cells[next].column)); to != 0)
                row[static_cast<size_t>(to - 1)] = std::move(cells[next].cell);
    }
}

} // namespace brelvix
