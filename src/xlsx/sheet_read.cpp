#include "core/logging.h"
#include "core/sheet_text.h"
#include "xlsx/book_data.h"
#include "xlsx/formula.h"
#include "xlsx/xml_scan.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace xlsx::detail {

namespace {

std::optional<CellValue> parse_iso(std::string_view s)
{
    using namespace std::chrono;
    auto num = [&](std::size_t pos, std::size_t len, int& v) {
        if (pos + len > s.size())
            return false;
        auto r = std::from_chars(s.data() + pos, s.data() + pos + len, v);
        return r.ec == std::errc{} && r.ptr == s.data() + pos + len;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    std::size_t pos = 0;
    bool has_date = false, has_time = false;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d))
            return std::nullopt;
        has_date = true;
        pos = 10;
    }
    if (pos < s.size() && s[pos] == 'T')
        ++pos;
    long long micro = 0;
    if (pos + 5 <= s.size() && s[pos + 2] == ':') {
        if (!num(pos, 2, h) || !num(pos + 3, 2, mi))
            return std::nullopt;
        has_time = true;
        pos += 5;
        if (pos + 3 <= s.size() && s[pos] == ':') {
            if (!num(pos + 1, 2, se))
                return std::nullopt;
            pos += 3;
            if (pos < s.size() && s[pos] == '.') {
                std::size_t k = pos + 1;
                long long scale = 100000;
                while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
                    micro += (s[k] - '0') * scale;
                    scale /= 10;
                    ++k;
                }
            }
        }
    }
    auto tod = hours{h} + minutes{mi} + seconds{se} + microseconds{micro};
    if (has_date) {
        year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
        if (!ymd.ok())
            return std::nullopt;
        if (!has_time)
            return CellValue{ymd};
        return CellValue{DateTime{local_days{ymd}} + tod};
    }
    if (has_time)
        return CellValue{TimeOfDay{duration_cast<microseconds>(tod)}};
    return std::nullopt;
}

// The value of a number cell; empty when its text, spaces aside, is not one whole finite
// number ("12abc", "2021-01-01" and "1.5.7" are not: a prefix is never taken for the value).
std::optional<CellValue> number_value(std::string_view text, NumberKind kind, DateSystem system)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    double d = 0;
    bool is_float = text.find_first_of(".eE") != std::string_view::npos;
    std::int64_t i = 0;
    if (!is_float) {
        auto r = std::from_chars(text.data(), end, i);
        if (r.ec != std::errc{} || r.ptr != end)
            is_float = true;
    }
    if (is_float) {
        auto r = std::from_chars(text.data(), end, d);
        if (r.ec != std::errc{} || r.ptr != end || !std::isfinite(d))
            return std::nullopt;
    } else {
        d = static_cast<double>(i);
    }
    switch (kind) {
    case NumberKind::DateTime: {
        auto v = serial_to_datetime(d, system);
        return v ? *v : CellValue{ErrorValue{"#VALUE!"}};
    }
    case NumberKind::Duration: {
        auto v = serial_to_duration(d);
        return v ? CellValue{*v} : CellValue{ErrorValue{"#VALUE!"}};
    }
    case NumberKind::Plain:
        break;
    }
    if (is_float)
        return CellValue{d};
    return CellValue{i};
}

// Cells read in a way their text did not ask for, counted per sheet and logged once, with the
// first one met: a damaged sheet may hold thousands.
struct Oddity {
    std::size_t count = 0;
    std::string first;
    void note(std::uint32_t row, std::uint32_t column, std::string_view detail)
    {
        if (count++ == 0)
            first = cell_ref_text(row, column) + std::string(detail);
    }
    void report(const std::string& sheet, std::string_view what) const
    {
        if (count == 0)
            return;
        core::logging::warning("Worksheet '" + sheet + "': " + std::to_string(count) + " " +
                               std::string(what) + " (first at " + first + ")");
    }
};

// One row per index and one cell per address, the last one written winning as in spreadsheet
// programs; rows and cells come sorted (stably), so equal ones are neighbours in text order.
// A dropped anchor of a shared formula leaves its followers to be written with their own text.
void merge_duplicates(SheetData& sheet, Oddity& duplicates)
{
    auto& rows = sheet.rows;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept > 0 && rows[kept - 1].index == rows[i].index) {
            Row& into = rows[kept - 1];
            into.attributes = std::move(rows[i].attributes);
            for (auto& cell : rows[i].cells)
                into.cells.push_back(std::move(cell));
            std::stable_sort(into.cells.begin(), into.cells.end(),
                             [](const Cell& x, const Cell& y) { return x.column < y.column; });
            continue;
        }
        if (kept != i)
            rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
    for (auto& row : rows) {
        auto& cells = row.cells;
        std::size_t out = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (out > 0 && cells[out - 1].column == cells[i].column) {
                duplicates.note(row.index, cells[i].column, "");
                if (cells[out - 1].flags & kSharedAnchor)
                    sheet.orphaned_shared.push_back(cells[out - 1].shared_index);
                cells[out - 1] = std::move(cells[i]);
                continue;
            }
            if (out != i)
                cells[out] = std::move(cells[i]);
            ++out;
        }
        cells.resize(out);
    }
}

// Raw text of an element's content, entities and CDATA resolved only when it has any.
std::string text_of(std::string_view raw)
{
    return raw.find_first_of("&<\r") == std::string_view::npos ? std::string(raw)
                                                               : decode_text(raw);
}

// Text of an inline string: its own <t> and the <t> of its runs, phonetic runs left out.
std::string inline_text(std::string_view inner)
{
    std::string text;
    XmlCursor runs(inner);
    Element run;
    while (runs.next(run)) {
        auto name = local_part(run.name);
        if (name == "t") {
            text += text_of(run.inner);
        } else if (name == "r") {
            XmlCursor in_run(run.inner);
            Element t;
            while (in_run.next(t))
                if (local_part(t.name) == "t")
                    text += text_of(t.inner);
        }
    }
    return core::sheet_text::unescaped(text);
}

// What the start tag of a <c> says.
struct CellStart {
    std::string_view type = "n";
    // No attribute but r, s and t, and no child but <v>: the stored form can be rebuilt.
    bool simple = true;
    // Where the text after r= and s= begins while no other attribute comes before them, else
    // nullptr.
    const char* after_position = nullptr;
};

// The children of a <c> that carry its value.
struct CellChildren {
    Element v, f, is;
    bool has_v = false, has_f = false, has_is = false;
    int count = 0;
};

// Reads a worksheet part: the cell table into rows of typed cells, and the text around it kept
// as written. Each cell also keeps where its stored form lies, so that an unchanged cell goes
// back byte for byte.
class SheetReader {
public:
    SheetReader(SheetData& sheet, const SharedStrings& strings, const StylesPart& styles,
                DateSystem system)
        : sheet_(sheet), strings_(strings), styles_(styles), system_(system)
    {
    }

    void read(std::string part_text)
    {
        // The part's text stays with the sheet: unchanged cells are written back from it.
        sheet_.source = std::move(part_text);
        read_namespace_prefix();
        std::string_view table = split_around_sheet_data();
        read_merged_ranges();
        read_rows(table);
        put_rows_in_order();
        resolve_shared_formulas();
        report_oddities();
    }

private:
    // The root must be a worksheet; its prefix ("x:") is used for every name read or written.
    void read_namespace_prefix()
    {
        const std::string& xml = sheet_.source;
        std::size_t open = root_element_start(xml);
        std::size_t name_end = xml.find_first_of(" \t\r\n/>", open);
        if (name_end == std::string::npos)
            throw std::runtime_error("worksheet: unclosed root element");
        std::string root_name = xml.substr(open + 1, name_end - open - 1);
        if (local_part(root_name) != "worksheet")
            throw std::runtime_error("worksheet: no worksheet element");
        auto colon = root_name.find(':');
        sheet_.ns_prefix =
            colon == std::string::npos ? std::string() : root_name.substr(0, colon + 1);
        const std::string& p = sheet_.ns_prefix;
        cell_name_ = p + "c";
        close_cell_ = "</" + p + "c>";
        value_open_ = "><" + p + "v>";
        value_close_ = "</" + p + "v>" + close_cell_;
    }

    // Cuts the text into head, cell table and tail: head and tail are written back as they
    // are. Returns the table's content (empty for <sheetData/>).
    std::string_view split_around_sheet_data()
    {
        const std::string& xml = sheet_.source;
        const std::string& p = sheet_.ns_prefix;
        std::string open_tag = "<" + p + "sheetData";
        std::size_t start = 0;
        for (;;) {
            start = xml.find(open_tag, start);
            if (start == std::string::npos)
                throw std::runtime_error("worksheet: no sheetData");
            char after = xml[start + open_tag.size()];
            if (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' ||
                after == '\r')
                break;
            start += open_tag.size(); // a longer name, such as sheetDataX
        }
        std::size_t tag_end = xml.find('>', start);
        if (tag_end == std::string::npos)
            throw std::runtime_error("worksheet: unclosed sheetData");
        bool empty = xml[tag_end - 1] == '/';
        std::size_t end = tag_end + 1;
        std::string close = "</" + p + "sheetData>";
        if (!empty) {
            end = xml.find(close, tag_end);
            if (end == std::string::npos)
                throw std::runtime_error("worksheet: unclosed sheetData");
            end += close.size();
        }
        sheet_.head = xml.substr(0, start);
        sheet_.tail = xml.substr(end);
        if (empty)
            return {};
        return std::string_view(xml).substr(tag_end + 1, end - tag_end - 1 - close.size());
    }

    // Merged ranges, from the tail (the part after the cell table), which stays as written.
    void read_merged_ranges()
    {
        const std::string& tail = sheet_.tail;
        const std::string merge_tag = "<" + sheet_.ns_prefix + "mergeCell";
        for (std::size_t m = tail.find(merge_tag); m != std::string::npos;
             m = tail.find(merge_tag, m + 1)) {
            std::size_t after = m + merge_tag.size();
            if (after >= tail.size() ||
                (tail[after] != ' ' && tail[after] != '/' && tail[after] != '\t' &&
                 tail[after] != '\n' && tail[after] != '\r'))
                continue; // mergeCells, the list itself
            std::size_t close = tail.find('>', after);
            if (close == std::string::npos)
                break;
            std::string ref =
                attribute_value(std::string_view(tail).substr(after, close - after), "ref");
            if (auto range = parse_range(ref))
                sheet_.merged.push_back(*range);
        }
    }

    void read_rows(std::string_view table)
    {
        sheet_.pool.reserve(sheet_.source.size() / 16);
        XmlCursor rows(table);
        Element element;
        std::size_t cells_per_row = 0; // rows tend to look alike: a good first capacity
        std::uint32_t row_counter = 0;
        while (rows.next(element)) {
            if (local_part(element.name) != "row")
                continue;
            Row row;
            if (!read_row_start(element, row_counter, row))
                continue;
            row_counter = row.index;
            row.cells.reserve(cells_per_row);
            read_cells(element.inner, row);
            cells_per_row = row.cells.size();
            sheet_.rows.push_back(std::move(row));
        }
    }

    // The row's number (the one after the previous row when it has none) and its attributes
    // other than r and spans, kept as written; false for a row outside the sheet's bounds.
    static bool read_row_start(const Element& element, std::uint32_t previous, Row& row)
    {
        bool has_r = false;
        AttributeCursor attributes(element.attributes);
        Attribute a;
        while (attributes.next(a)) {
            if (a.name == "r") {
                has_r = true;
                std::from_chars(a.value.data(), a.value.data() + a.value.size(), row.index);
            } else if (a.name != "spans") { // spans are hints, and change with the cells
                append_attribute(row.attributes, a);
            }
        }
        if (!has_r)
            row.index = previous + 1;
        return row.index != 0 && row.index <= kMaxRow;
    }

    void read_cells(std::string_view inner, Row& row)
    {
        std::uint32_t column_counter = 0;
        XmlCursor cells(inner);
        Element element;
        while (cells.next(element)) {
            if (local_part(element.name) != "c")
                continue;
            Cell cell;
            cell.flags = 0;
            CellStart start = read_cell_start(element, cell);
            if (cell.column == 0)
                cell.column = column_counter + 1; // no r: the column after the previous cell
            if (cell.column > kMaxColumn)
                continue;
            column_counter = cell.column;
            check_style(row, cell);
            CellChildren children = find_children(element.inner);
            start.simple = start.simple && !children.has_f && !children.has_is &&
                           children.count <= (children.has_v ? 1 : 0);
            keep_stored_form(element, start, children, cell);
            read_value(row, start, children, cell);
            row.cells.push_back(std::move(cell));
        }
        if (!std::is_sorted(row.cells.begin(), row.cells.end(), column_order))
            std::stable_sort(row.cells.begin(), row.cells.end(), column_order);
    }

    // Reads r, s and t; notes whether r and s come first, so that the rest of the cell's text
    // can be cut from the part as it is.
    static CellStart read_cell_start(const Element& element, Cell& cell)
    {
        CellStart start;
        start.after_position = element.attributes.data();
        bool position_first = true;
        AttributeCursor attributes(element.attributes);
        Attribute a;
        while (attributes.next(a)) {
            bool positional = a.name == "r" || a.name == "s";
            if (positional && !position_first)
                start.after_position = nullptr;
            if (!positional)
                position_first = false;
            else if (start.after_position)
                start.after_position = a.value.data() + a.value.size() + 1;
            if (a.name == "r") {
                if (auto ref = parse_cell_ref(a.value))
                    cell.column = ref->column;
            } else if (a.name == "s") {
                std::from_chars(a.value.data(), a.value.data() + a.value.size(), cell.style);
            } else if (a.name == "t") {
                start.type = a.value;
            } else {
                start.simple = false;
            }
        }
        return start;
    }

    // An index past the style list the part was loaded with would alias the next style added:
    // it reads, and is written, as the default style.
    void check_style(const Row& row, Cell& cell)
    {
        if (cell.style < styles_.stored_xf_count())
            return;
        style_faults_.note(row.index, cell.column, ", style " + std::to_string(cell.style));
        cell.style = 0;
    }

    static CellChildren find_children(std::string_view inner)
    {
        CellChildren c;
        XmlCursor parts(inner);
        Element k;
        while (parts.next(k)) {
            ++c.count;
            auto name = local_part(k.name);
            if (name == "v") {
                c.v = k;
                c.has_v = true;
            } else if (name == "f") {
                c.f = k;
                c.has_f = true;
            } else if (name == "is") {
                c.is = k;
                c.has_is = true;
            }
        }
        return c;
    }

    // The stored form, written back while the cell is unchanged: the cell's own text after its
    // position attributes when it can be cut out of the part as it is, otherwise a copy put
    // together in the pool (a rebuilt short form for simple cells, the attributes and content
    // as written for the others).
    void keep_stored_form(const Element& element, const CellStart& start,
                          const CellChildren& children, Cell& cell)
    {
        const char* cell_end = element.self_closing
                                   ? element.attributes.data() + element.attributes.size()
                                   : element.inner.data() + element.inner.size();
        std::string_view ending(cell_end, element.self_closing ? 2 : close_cell_.size());
        if (start.after_position && element.name == cell_name_ &&
            ending ==
                (element.self_closing ? std::string_view("/>") : std::string_view(close_cell_))) {
            cell.flags |= kRawInSource;
            cell.raw_offset =
                static_cast<std::uint32_t>(start.after_position - sheet_.source.data());
            cell.raw_length =
                static_cast<std::uint32_t>(cell_end + ending.size() - start.after_position);
            return;
        }
        std::string& pool = sheet_.pool;
        cell.raw_offset = static_cast<std::uint32_t>(pool.size());
        if (start.simple) {
            if (start.type != "n") {
                pool += " t=\"";
                pool += start.type;
                pool += '"';
            }
            if (children.has_v) {
                pool += value_open_;
                pool += children.v.inner;
                pool += value_close_;
            } else {
                pool += "/>";
            }
        } else {
            AttributeCursor again(element.attributes);
            Attribute a;
            while (again.next(a))
                if (a.name != "r" && a.name != "s")
                    append_attribute(pool, a);
            if (!element.self_closing) {
                pool += '>';
                pool += element.inner;
                pool += close_cell_;
            } else {
                pool += "/>";
            }
        }
        cell.raw_length = static_cast<std::uint32_t>(pool.size() - cell.raw_offset);
    }

    // The typed value: a formula's text, an inline or shared string, or the <v> read by the
    // cell's type (numbers through the cell's number format, so dates come back as dates).
    void read_value(const Row& row, CellStart start, const CellChildren& children, Cell& cell)
    {
        if (start.type.find('&') != std::string_view::npos)
            start.type = "n";
        if (children.has_f) {
            read_formula(row, children.f, cell);
            return;
        }
        if (start.type == "inlineStr") {
            if (children.has_is)
                if (std::string text = inline_text(children.is.inner); !text.empty())
                    cell.value = std::move(text);
            return;
        }
        std::string v_text = children.has_v ? text_of(children.v.inner) : std::string();
        if (v_text.empty())
            return;
        std::string_view type = start.type;
        if (type == "n") {
            if (auto number = number_value(v_text, styles_.number_kind(cell.style), system_)) {
                cell.value = std::move(*number);
            } else {
                cell.value = ErrorValue{"#VALUE!"};
                not_numbers_.note(row.index, cell.column, ": '" + v_text + "'");
            }
        } else if (type == "s") {
            read_shared_string(row, v_text, cell);
        } else if (type == "b") {
            cell.value = v_text == "1" || v_text == "true";
        } else if (type == "str") {
            cell.value = core::sheet_text::unescaped(v_text);
        } else if (type == "e") {
            cell.value = ErrorValue{v_text};
        } else if (type == "d") {
            auto parsed = parse_iso(v_text);
            cell.value = parsed ? *parsed : CellValue{ErrorValue{"#VALUE!"}};
        }
    }

    // A text named by its index in the shared-string table as loaded. An index that is not a
    // whole number, or lies past the table, would name the next text added to it: the cell
    // reads as #VALUE! and is written from that value, so that it never shows another's text.
    void read_shared_string(const Row& row, const std::string& v_text, Cell& cell)
    {
        std::size_t index = 0;
        const char* end = v_text.data() + v_text.size();
        auto parsed = std::from_chars(v_text.data(), end, index);
        const std::string* text =
            parsed.ec == std::errc{} && parsed.ptr == end ? strings_.stored(index) : nullptr;
        if (!text) {
            cell.value = ErrorValue{"#VALUE!"};
            cell.flags |= kChanged;
            string_faults_.note(row.index, cell.column, ": '" + v_text + "'");
        } else if (!text->empty()) {
            cell.value = *text;
        }
    }

    // A formula; a shared one is either its anchor (which holds the text) or a follower (whose
    // text is the anchor's, moved by the distance between them, once every cell is read).
    void read_formula(const Row& row, const Element& f, Cell& cell)
    {
        std::string text = text_of(f.inner);
        if (attribute_value(f.attributes, "t") == "shared") {
            int si = -1;
            std::string si_text = attribute_value(f.attributes, "si");
            std::from_chars(si_text.data(), si_text.data() + si_text.size(), si);
            cell.shared_index = si;
            if (!text.empty()) {
                cell.flags |= kSharedAnchor;
                anchors_.try_emplace(si, CellRef{row.index, cell.column}, text);
            } else {
                cell.flags |= kSharedFollower;
                has_followers_ = true;
            }
        }
        cell.value = Formula{"=" + text};
    }

    static bool column_order(const Cell& x, const Cell& y) { return x.column < y.column; }

    // Rows by number, one per number and one cell per address.
    void put_rows_in_order()
    {
        auto by_index = [](const Row& a, const Row& b) { return a.index < b.index; };
        if (!std::is_sorted(sheet_.rows.begin(), sheet_.rows.end(), by_index))
            std::stable_sort(sheet_.rows.begin(), sheet_.rows.end(), by_index);
        merge_duplicates(sheet_, duplicates_);
    }

    void resolve_shared_formulas()
    {
        if (!has_followers_)
            return;
        for (auto& row : sheet_.rows)
            for (auto& cell : row.cells) {
                if (!(cell.flags & kSharedFollower))
                    continue;
                auto it = anchors_.find(cell.shared_index);
                if (it == anchors_.end())
                    continue;
                const auto& [at, text] = it->second;
                cell.value = Formula{
                    "=" + translate_formula(
                              text, static_cast<long>(row.index) - static_cast<long>(at.row),
                              static_cast<long>(cell.column) - static_cast<long>(at.column))};
            }
    }

    void report_oddities()
    {
        sheet_.style_faults = style_faults_.count > 0;
        style_faults_.report(sheet_.name, "cells refer to a style beyond the style list and "
                                          "read as the default style");
        not_numbers_.report(sheet_.name, "number cells do not hold a number and read as #VALUE!");
        sheet_.string_faults = string_faults_.count > 0;
        string_faults_.report(sheet_.name, "text cells refer to a text beyond the shared-string "
                                           "table and read as #VALUE!");
        duplicates_.report(sheet_.name,
                           "cells share their address with another; the last one is kept");
    }

    SheetData& sheet_;
    const SharedStrings& strings_;
    const StylesPart& styles_;
    DateSystem system_;
    std::string cell_name_, close_cell_, value_open_, value_close_;
    std::unordered_map<int, std::pair<CellRef, std::string>> anchors_;
    bool has_followers_ = false;
    Oddity style_faults_, not_numbers_, string_faults_, duplicates_;
};

} // namespace

void parse_sheet(std::string part_text, SheetData& sheet, const SharedStrings& strings,
                 const StylesPart& styles, DateSystem system)
{
    SheetReader(sheet, strings, styles, system).read(std::move(part_text));
}

} // namespace xlsx::detail
