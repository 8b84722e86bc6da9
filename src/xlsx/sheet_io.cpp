/*
 * Reads worksheet XML into rows of typed cells and writes it back, changing as little of the text
 * as it can. parse_sheet keeps the whole text, splits it into a head, the cell table and a tail,
 * and gives each cell both a value and the place of its stored form. write_sheet_xml copies that
 * stored form for unchanged cells and builds markup from the value for those flagged kChanged.
 * Texts pass through SharedStrings: load it before parsing a sheet, and call its xml after the
 * sheets are written, since writing can add strings.
 */
#include "core/logging.h"
#include "xlsx/book_data.h"
#include "xlsx/formula.h"
#include "xlsx/xml_scan.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace xlsx::detail {

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Text of an <si> or <is> element: its own <t> and the <t> of its runs, phonetic runs left out.
std::string flatten_text(const pugi::xml_node& node)
{
    std::string out;
    for (auto c = node.first_child(); c; c = c.next_sibling()) {
        auto name = local_name(c);
        if (name == "t") {
            out += c.child_value();
        } else if (name == "r") {
            if (auto t = child(c, "t"))
                out += t.child_value();
        }
    }
    // Decoding comes after the runs are joined, so an escape that begins in one run and ends in
    // the next is decoded too.
    return decode_escapes(out);
}

// Decides whether an item needs xml:space="preserve", without which a reader may trim the outer
// blanks. An empty text has no edge, and front() on it would be undefined.
bool has_edge_space(std::string_view s)
{
    if (s.empty())
        return false;
    auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return edge(s.front()) || edge(s.back());
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Escapes for element content, and protects literal "_xHHHH_" so that it is not read as an
// escape by spreadsheet programs.
void append_cell_text(std::string& out, std::string_view text)
{
    // `start` marks the first character not yet copied. A match needs seven characters, hence i +
    // 6. For "_x0041_" the loop emits "_x005F" and leaves start on the underscore, so the result
    // is "_x005F_x0041_", which decodes back to the original text. A closing underscore can open
    // the next match, as in "_x0041_x0042_", because i moves on by one character.
    std::size_t start = 0;
    for (std::size_t i = 0; i + 6 < text.size(); ++i) {
        if (text[i] == '_' && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
            is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_') {
            append_escaped(out, text.substr(start, i - start), false);
            out += "_x005F";
            start = i;
        }
    }
    append_escaped(out, text.substr(start), false);
}

// Reads "2024-03-05" as a date, "2024-03-05T06:07:08.25" as a date with time and "06:07" as a time
// of day. Each part is optional, but with neither a date nor a time the result is empty.
std::optional<CellValue> parse_iso(std::string_view s)
{
    using namespace std::chrono;
    // Succeeds when the number fills the field completely: "1x" in a two-character field fails,
    // since from_chars stops before the x.
    auto num = [&](std::size_t pos, std::size_t len, int& v) {
        if (pos + len > s.size())
            return false;
        auto r = std::from_chars(s.data() + pos, s.data() + pos + len, v);
        return r.ec == std::errc{} && r.ptr == s.data() + pos + len;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    std::size_t pos = 0;
    bool has_date = false, has_time = false;
    // The length test comes first so that positions 4 and 7 exist.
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
                // The first decimal counts 100000 microseconds and each later one a tenth of that:
                // ".25" gives 200000 + 50000 = 250000. After six digits the scale is 0, so further
                // digits are passed over without effect.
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
        // The digits may still name a day that does not exist, such as 2023-02-30; such a text has
        // no value.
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
    // from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    double d = 0;
    bool is_float = text.find_first_of(".eE") != std::string_view::npos;
    std::int64_t i = 0;
    // Text without a point or exponent is tried as a 64-bit integer first, which keeps large whole
    // numbers exact. When that fails the text gets a second chance as a double:
    // "9223372036854775808" is one too large for an int64 and becomes a double, while "12abc"
    // fails both times.
    if (!is_float) {
        auto r = std::from_chars(text.data(), end, i);
        if (r.ec != std::errc{} || r.ptr != end)
            is_float = true;
    }
    if (is_float) {
        auto r = std::from_chars(text.data(), end, d);
        // from_chars also understands "inf" and "nan", which are no cell values, so the finite
        // check is needed besides the error check.
        if (r.ec != std::errc{} || r.ptr != end || !std::isfinite(d))
            return std::nullopt;
    } else {
        d = static_cast<double>(i);
    }
    switch (kind) {
    // A serial that has no date gives a #VALUE! value and not an empty result, so the caller does
    // not count it among the cells that hold no number.
    case NumberKind::DateTime: {
        auto v = serial_to_datetime(d, system);
        return v ? *v : CellValue{ErrorValue{"#VALUE!"}};
    }
    case NumberKind::Duration:
        return CellValue{serial_to_duration(d)};
    case NumberKind::Plain:
        break;
    }
    // The written form decides the type: "5" stays an integer and "5.0" a double, a difference
    // write_sheet_xml keeps when it writes the value.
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
        // Builds the text for the first cell alone; for later ones just the count goes up, so
        // thousands of odd cells cost one string.
        if (count++ == 0)
            first = cell_ref_text(row, column) + std::string(detail);
    }
    void report(const std::string& sheet, std::string_view what) const
    {
        // A sheet without such cells logs nothing.
        if (count == 0)
            return;
        core::logging::warning("Worksheet '" + sheet + "': " + std::to_string(count) + " " +
                               std::string(what) + " (first at " + first + ")");
    }
};

void append_uint(std::string& out, std::uint64_t v)
{
    // The largest 64-bit number has 20 digits, so 24 characters suffice. to_chars adds no
    // terminating zero, which is why the end pointer bounds the append.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Column letters count from 1 and have no zero digit, so 1 is taken off before each division.
// Column 28 gives 27 % 26 = 1, a B, then 27 / 26 = 1, an A. The letters come out last first and
// are pushed in reverse, giving "AB". Four letters reach column 475254.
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

} // namespace

// Goes over the text twice: pugixml extracts the texts, then the cursor finds where the root's
// tags lie. load_buffer works on its own copy, so original_ stays as it was and the offsets fit
// it.
void SharedStrings::load(const std::string& xml)
{
    original_ = xml;
    pugi::xml_document doc;
    auto result = doc.load_buffer(xml.data(), xml.size(), kParseFlags);
    if (!result)
        throw std::runtime_error(std::string("shared strings: ") + result.description());
    for (auto si = doc.document_element().first_child(); si; si = si.next_sibling()) {
        if (si.type() != pugi::node_element || local_name(si) != "si")
            continue;
        texts_.push_back(flatten_text(si));
        auto first = si.first_child();
        // Just an item whose sole child is a <t> may be reused by intern. A rich item with the
        // same text would bring its formatting along, so it gets an index but no entry in plain_.
        // If two plain items hold equal text, the first index stays.
        bool plain = first && local_name(first) == "t" && !first.next_sibling();
        if (plain)
            plain_.try_emplace(texts_.back(), static_cast<std::uint32_t>(texts_.size() - 1));
    }
    root_open_ = root_element_start(original_);
    XmlCursor cursor(std::string_view(original_).substr(root_open_));
    Element root;
    if (!cursor.next(root))
        throw std::runtime_error("shared strings: no root element");
    root_name_ = std::string(root.name);
    root_attributes_ = std::string(root.attributes);
    if (root.self_closing) {
        // The attributes end right before "/>", and 2 steps past it. There is no closing tag to
        // insert before, which npos records for xml.
        root_open_end_ = static_cast<std::size_t>(root.attributes.data() - original_.data()) +
                         root.attributes.size() + 2;
        root_close_ = std::string::npos;
    } else {
        root_open_end_ = static_cast<std::size_t>(root.inner.data() - original_.data());
        root_close_ = root_open_end_ + root.inner.size();
    }
}

// Returns the index of a plain item with this text, appending one when there is none. Indexes
// continue after the loaded items, and added_ remembers which texts xml must write, in the order
// of their indexes. Existing indexes do not shift, so cells already written stay right.
std::uint32_t SharedStrings::intern(const std::string& text)
{
    if (auto it = plain_.find(text); it != plain_.end())
        return it->second;
    texts_.push_back(text);
    auto index = static_cast<std::uint32_t>(texts_.size() - 1);
    plain_.emplace(text, index);
    added_.push_back(index);
    return index;
}

std::string SharedStrings::xml() const
{
    std::string prefix;
    std::string items;
    auto build = [&](const std::string& p) {
        const std::string open = '<' + p + "si><" + p + 't';
        const std::string close = "</" + p + "t></" + p + "si>";
        for (auto index : added_) {
            const std::string& t = texts_[index];
            items += open;
            if (has_edge_space(t))
                items += " xml:space=\"preserve\"";
            items += '>';
            // Texts in the list are decoded, so literal "_xHHHH_" sequences must be protected
            // again on the way out.
            append_cell_text(items, t);
            items += close;
        }
    };
    std::string unique = std::to_string(texts_.size());
    if (original_.empty()) {
        build("");
        return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               "\n<sst xmlns=\"" +
               std::string(kMainNs) + "\" uniqueCount=\"" + unique + "\">" + items + "</sst>";
    }
    // New items take the root's namespace prefix with its colon: under "x:sst" they are written as
    // <x:si><x:t>. Without a colon the prefix stays empty.
    auto colon = root_name_.find(':');
    if (colon != std::string::npos)
        prefix = root_name_.substr(0, colon + 1);
    build(prefix);
    // The start tag again, with the new uniqueCount; count= is the number of references,
    // which nothing here tracks: it is optional, so it goes.
    std::string out = original_.substr(0, root_open_);
    out += '<';
    out += root_name_;
    AttributeCursor attributes(root_attributes_);
    Attribute a;
    // The remaining attributes are copied with the quote character they had, because a value may
    // contain the other kind of quote.
    while (attributes.next(a)) {
        if (a.name == "count" || a.name == "uniqueCount")
            continue;
        out += ' ';
        out += a.name;
        out += '=';
        out += a.quote;
        out += a.value;
        out += a.quote;
    }
    out += " uniqueCount=\"" + unique + "\">";
    // A root that was self-closed has just been written as an open start tag, so it needs a
    // closing tag after the items. Otherwise the stored items are copied as they are and the new
    // ones follow them, which keeps the indexes in line.
    if (root_close_ == std::string::npos)
        return out + items + "</" + root_name_ + ">" + original_.substr(root_open_end_);
    return out + original_.substr(root_open_end_, root_close_ - root_open_end_) + items +
           original_.substr(root_close_);
}

namespace {

// One row per index and one cell per address, the last one written winning as in spreadsheet
// programs; rows and cells come sorted (stably), so equal ones are neighbours in text order.
// A dropped anchor of a shared formula leaves its followers to be written with their own text.
void merge_duplicates(SheetData& sheet, Oddity& duplicates)
{
    // Compacts both lists in place: `kept` and `out` count the entries retained so far, and the
    // entry before that position is the one a newcomer may repeat. Rows are merged first, because
    // joining two rows can bring cells of one column together.
    auto& rows = sheet.rows;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept > 0 && rows[kept - 1].index == rows[i].index) {
            Row& into = rows[kept - 1];
            // The later row's attributes replace the earlier ones, but its cells are added. Row 3
            // with A, B and again row 3 with B, C becomes A, B, B, C: the stable sort leaves the
            // later B second, and the cell pass below then keeps that one.
            into.attributes = std::move(rows[i].attributes);
            for (auto& cell : rows[i].cells)
                into.cells.push_back(std::move(cell));
            std::stable_sort(into.cells.begin(), into.cells.end(),
                             [](const Cell& x, const Cell& y) { return x.column < y.column; });
            continue;
        }
        // Moving an element onto itself could leave it empty, so the move is skipped while nothing
        // has been dropped.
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
                // The followers of a shared formula refer to its anchor's stored markup, which
                // goes with the dropped cell. The index is noted so that write_sheet_xml gives
                // them formulas of their own.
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

} // namespace

void parse_sheet(std::string part_text, SheetData& sheet, const SharedStrings& strings,
                 const StylesPart& styles, DateSystem system)
{
    // The part's text stays with the sheet: unchanged cells are written back from it.
    sheet.source = std::move(part_text);
    // Everything below works on views into sheet.source, taken after the move. raw_offset values
    // count from its start, so the text must not change while cells refer to it.
    const std::string& xml = sheet.source;
    const std::string_view part = xml;
    // The root element's namespace prefix, read from the text before parsing in place.
    std::size_t open = 0;
    while ((open = xml.find('<', open)) != std::string::npos && open + 1 < xml.size() &&
           (xml[open + 1] == '?' || xml[open + 1] == '!'))
        ++open;
    if (open == std::string::npos)
        throw std::runtime_error("worksheet: no root element");
    std::size_t name_end = xml.find_first_of(" \t\r\n/>", open);
    std::string root_name = xml.substr(open + 1, name_end - open - 1);
    auto colon = root_name.find(':');
    // The prefix keeps its colon, "x:" for "x:worksheet", and can be put straight before an
    // element name. It is empty when the root has none.
    sheet.ns_prefix = colon == std::string::npos ? std::string() : root_name.substr(0, colon + 1);
    if (local_part(root_name) != "worksheet")
        throw std::runtime_error("worksheet: no worksheet element");
    const std::string& p = sheet.ns_prefix;

    // Where sheetData sits in the text: everything around it is kept as written.
    std::string open_tag = "<" + p + "sheetData";
    std::size_t start = 0;
    for (;;) {
        // A name that merely begins with "sheetData" is skipped by looking at the character after
        // it. At the very end of the text that position reads as a zero character, which
        // std::string allows.
        start = xml.find(open_tag, start);
        if (start == std::string::npos)
            throw std::runtime_error("worksheet: no sheetData");
        char after = xml[start + open_tag.size()];
        if (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' ||
            after == '\r')
            break;
        start += open_tag.size();
    }
    std::size_t tag_end = xml.find('>', start);
    if (tag_end == std::string::npos)
        throw std::runtime_error("worksheet: unclosed sheetData");
    // `end` lies one past the whole element, for "<sheetData/>" as for the form with a closing
    // tag, so the tail starts directly after it.
    std::size_t end;
    if (xml[tag_end - 1] == '/') {
        end = tag_end + 1;
    } else {
        std::string close = "</" + p + "sheetData>";
        end = xml.find(close, tag_end);
        if (end == std::string::npos)
            throw std::runtime_error("worksheet: unclosed sheetData");
        end += close.size();
    }
    sheet.head = xml.substr(0, start);
    sheet.tail = xml.substr(end);
    std::string_view data_text;
    // "</sheetData>" has 12 characters without the prefix; taking them and the prefix off leaves
    // the text between the tags. For a self-closed element the view stays empty and no row is
    // read.
    if (xml[tag_end - 1] != '/')
        data_text = std::string_view(xml).substr(tag_end + 1, end - tag_end - 1 - (p.size() + 12));

    // Merged ranges, from the part after the cell table.
    const std::string merge_tag = "<" + p + "mergeCell";
    for (std::size_t m = sheet.tail.find(merge_tag); m != std::string::npos;
         m = sheet.tail.find(merge_tag, m + 1)) {
        std::size_t after = m + merge_tag.size();
        // The search also hits the enclosing "mergeCells", where the next character is an s; it is
        // passed over here.
        if (after >= sheet.tail.size() ||
            (sheet.tail[after] != ' ' && sheet.tail[after] != '/' && sheet.tail[after] != '\t' &&
             sheet.tail[after] != '\n' && sheet.tail[after] != '\r'))
            continue;
        std::size_t close = sheet.tail.find('>', after);
        if (close == std::string::npos)
            break;
        std::string ref =
            attribute_value(std::string_view(sheet.tail).substr(after, close - after), "ref");
        if (auto range = parse_range(ref))
            sheet.merged.push_back(*range);
    }

    Oddity style_faults, not_numbers, duplicates;
    std::uint32_t row_counter = 0;
    std::string& pool = sheet.pool;
    pool.reserve(xml.size() / 16);
    // The first anchor of each shared index, with its position and a copy of its formula. As it is
    // a copy, followers can still be resolved when merge_duplicates drops the anchor's cell.
    std::unordered_map<int, std::pair<CellRef, std::string>> anchors;
    bool has_followers = false;
    const std::string cell_name = p + "c";
    const std::string close_cell = "</" + p + "c>";
    const std::string value_open = "><" + p + "v>";
    const std::string value_close = "</" + p + "v>" + close_cell;
    auto text_of = [](std::string_view raw) {
        // Without an entity, nested markup or a carriage return the raw text already equals its
        // decoded form, so decode_text is called just for text that has one of them.
        return raw.find_first_of("&<\r") == std::string_view::npos ? std::string(raw)
                                                                   : decode_text(raw);
    };

    XmlCursor rows(data_text);
    Element rn;
    std::size_t cells_per_row = 0; // rows tend to look alike: a good first capacity
    while (rows.next(rn)) {
        if (local_part(rn.name) != "row")
            continue;
        Row row;
        bool has_r = false;
        AttributeCursor row_attrs(rn.attributes);
        Attribute a;
        while (row_attrs.next(a)) {
            if (a.name == "r") {
                has_r = true;
                std::from_chars(a.value.data(), a.value.data() + a.value.size(), row.index);
            } else if (a.name != "spans") {
                row.attributes += ' ';
                row.attributes += a.name;
                row.attributes += '=';
                row.attributes += a.quote;
                row.attributes += a.value;
                row.attributes += a.quote;
            }
        }
        // A row without a number follows the one before it: after row 5 it is row 6.
        if (!has_r)
            row.index = row_counter + 1;
        // A row outside the sheet is dropped with its cells and does not advance the counter.
        if (row.index == 0 || row.index > kMaxRow)
            continue;
        row_counter = row.index;
        std::uint32_t column_counter = 0;
        row.cells.reserve(cells_per_row);
        XmlCursor cells(rn.inner);
        Element cn;
        while (cells.next(cn)) {
            if (local_part(cn.name) != "c")
                continue;
            Cell cell;
            cell.flags = 0;
            std::string_view type = "n";
            // Stays true while the cell has no attributes but r, s and t; the children are checked
            // further down.
            bool simple = true;
            // Where the text after r= and s= starts, while no other attribute comes before them.
            const char* after_position = cn.attributes.data();
            bool position_first = true;
            AttributeCursor cell_attrs(cn.attributes);
            while (cell_attrs.next(a)) {
                bool positional = a.name == "r" || a.name == "s";
                // The stored form must leave out r and s, as the writer puts both in itself. In <c
                // r="A1" s="3" t="s"> the pointer ends after the quote of s="3", and the rest can
                // be cut as one piece. In <c t="s" r="A1"> the r comes after another attribute, so
                // the pointer becomes null for good and the form is copied to the pool.
                if (positional && !position_first)
                    after_position = nullptr;
                if (!positional)
                    position_first = false;
                else if (after_position)
                    after_position = a.value.data() + a.value.size() + 1;
                if (a.name == "r") {
                    // Just the column is taken from the reference; the row comes from the row
                    // element.
                    if (auto ref = parse_cell_ref(a.value))
                        cell.column = ref->column;
                } else if (a.name == "s") {
                    std::from_chars(a.value.data(), a.value.data() + a.value.size(), cell.style);
                } else if (a.name == "t") {
                    type = a.value;
                } else {
                    simple = false;
                }
            }
            // A cell with no readable reference takes the column after the previous one, so a cell
            // that follows B goes to C.
            if (cell.column == 0)
                cell.column = column_counter + 1;
            if (cell.column > kMaxColumn)
                continue;
            column_counter = cell.column;
            // An index past the style list would alias the next style added: it reads, and is
            // written, as the default style.
            if (cell.style >= styles.stored_xf_count()) {
                style_faults.note(row.index, cell.column, ", style " + std::to_string(cell.style));
                // Reset before the value is read, because the style decides whether a number is a
                // date, a duration or plain.
                cell.style = 0;
            }

            Element v, f, is;
            bool has_v = false, has_f = false, has_is = false;
            int children = 0;
            XmlCursor parts(cn.inner);
            Element k;
            while (parts.next(k)) {
                ++children;
                auto name = local_part(k.name);
                if (name == "v") {
                    v = k;
                    has_v = true;
                } else if (name == "f") {
                    f = k;
                    has_f = true;
                } else if (name == "is") {
                    is = k;
                    has_is = true;
                }
            }
            // Besides its attributes, a simple cell has at most a single <v>: with a value one
            // child is allowed, without one none.
            simple = simple && !has_f && !has_is && children <= (has_v ? 1 : 0);

            // The stored form, written back while the cell is unchanged: the cell's own text
            // after its position attributes when it can be cut out of the part as it is,
            // otherwise a copy put together in the pool.
            const char* cell_end = cn.self_closing ? cn.attributes.data() + cn.attributes.size()
                                                   : cn.inner.data() + cn.inner.size();
            // The text is compared with the exact ending expected, so a closing tag with a space
            // in it, or a space before "/>", falls through to the pool. The name must match as
            // well, since the writer opens cells with the sheet's own prefix.
            std::string_view ending(cell_end, cn.self_closing ? 2 : close_cell.size());
            if (after_position && cn.name == cell_name &&
                ending ==
                    (cn.self_closing ? std::string_view("/>") : std::string_view(close_cell))) {
                cell.flags |= kRawInSource;
                cell.raw_offset = static_cast<std::uint32_t>(after_position - part.data());
                // The length includes the cell's end tag. For <c r="A1" s="3" t="s"><v>0</v></c>
                // the stored form is the 19 characters from the space before t= to the end.
                cell.raw_length =
                    static_cast<std::uint32_t>(cell_end + ending.size() - after_position);
            } else if (simple) {
                // The offset is taken before anything is appended, so the length is what the pool
                // has grown by. value_open begins with the ">" that ends the start tag, and
                // value_close ends the cell too.
                cell.raw_offset = static_cast<std::uint32_t>(pool.size());
                if (type != "n") {
                    pool += " t=\"";
                    pool += type;
                    pool += '"';
                }
                if (has_v) {
                    pool += value_open;
                    pool += v.inner;
                    pool += value_close;
                } else {
                    pool += "/>";
                }
                cell.raw_length = static_cast<std::uint32_t>(pool.size() - cell.raw_offset);
            } else {
                // Formulas, inline strings and cells with further attributes are copied with their
                // inner markup untouched, so content not interpreted here survives as long as the
                // cell is unchanged.
                cell.raw_offset = static_cast<std::uint32_t>(pool.size());
                AttributeCursor again(cn.attributes);
                while (again.next(a)) {
                    if (a.name == "r" || a.name == "s")
                        continue;
                    pool += ' ';
                    pool += a.name;
                    pool += '=';
                    pool += a.quote;
                    pool += a.value;
                    pool += a.quote;
                }
                if (!cn.self_closing) {
                    pool += '>';
                    pool += cn.inner;
                    pool += close_cell;
                } else {
                    pool += "/>";
                }
                cell.raw_length = static_cast<std::uint32_t>(pool.size() - cell.raw_offset);
            }

            std::string v_text = has_v ? text_of(v.inner) : std::string();
            if (type.find('&') != std::string_view::npos)
                type = "n";
            // A formula takes precedence over the type and the stored result. The result is not
            // put in cell.value; it lives on in the stored form while the cell is unchanged.
            if (has_f) {
                std::string text = text_of(f.inner);
                bool shared = attribute_value(f.attributes, "t") == "shared";
                if (shared) {
                    int si = -1;
                    std::string si_text = attribute_value(f.attributes, "si");
                    std::from_chars(si_text.data(), si_text.data() + si_text.size(), si);
                    cell.shared_index = si;
                    // In a shared group the anchor carries the text and followers carry just the
                    // index. With two anchors for one index, try_emplace keeps the first.
                    if (!text.empty()) {
                        cell.flags |= kSharedAnchor;
                        anchors.try_emplace(si, CellRef{row.index, cell.column}, text);
                    } else {
                        cell.flags |= kSharedFollower;
                        has_followers = true;
                    }
                }
                // A follower holds a bare "=" for now; the last pass gives it the translated
                // formula.
                cell.value = Formula{"=" + text};
            } else if (type == "inlineStr") {
                if (has_is) {
                    std::string text;
                    XmlCursor runs(is.inner);
                    Element run;
                    // The text comes from direct <t> children and from those inside runs. Other
                    // children, such as phonetic text, are passed over.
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
                    text = decode_escapes(text);
                    // Empty text leaves the cell without a value, like an empty shared string
                    // below.
                    if (!text.empty())
                        cell.value = std::move(text);
                }
            } else if (!v_text.empty()) {
                // A type not listed here leaves the value empty, but the stored form still keeps
                // the content for writing.
                if (type == "n") {
                    if (auto number =
                            number_value(v_text, styles.number_kind(cell.style), system)) {
                        cell.value = std::move(*number);
                    } else {
                        // The sheet stays readable: the cell shows an error and its original text
                        // is written back as long as nobody changes it.
                        cell.value = ErrorValue{"#VALUE!"};
                        not_numbers.note(row.index, cell.column, ": '" + v_text + "'");
                    }
                } else if (type == "s") {
                    std::size_t index = 0;
                    std::from_chars(v_text.data(), v_text.data() + v_text.size(), index);
                    if (const std::string* str = strings.at(index); str && !str->empty())
                        cell.value = *str;
                } else if (type == "b") {
                    cell.value = v_text == "1" || v_text == "true";
                } else if (type == "str") {
                    cell.value = decode_escapes(v_text);
                } else if (type == "e") {
                    cell.value = ErrorValue{v_text};
                } else if (type == "d") {
                    auto parsed = parse_iso(v_text);
                    cell.value = parsed ? *parsed : CellValue{ErrorValue{"#VALUE!"}};
                }
            }
            row.cells.push_back(std::move(cell));
        }
        // Cells normally come in order, so the check saves the sort. The sort must be stable,
        // because merge_duplicates takes the later of two neighbours as the one written last.
        if (!std::is_sorted(row.cells.begin(), row.cells.end(),
                            [](const Cell& x, const Cell& y) { return x.column < y.column; }))
            std::stable_sort(row.cells.begin(), row.cells.end(),
                             [](const Cell& x, const Cell& y) { return x.column < y.column; });
        // Read before the row is moved into the list, after which its cells are gone.
        cells_per_row = row.cells.size();
        sheet.rows.push_back(std::move(row));
    }
    if (!std::is_sorted(sheet.rows.begin(), sheet.rows.end(),
                        [](const Row& a, const Row& b) { return a.index < b.index; }))
        std::stable_sort(sheet.rows.begin(), sheet.rows.end(),
                         [](const Row& a, const Row& b) { return a.index < b.index; });
    merge_duplicates(sheet, duplicates);
    sheet.style_faults = style_faults.count > 0;
    style_faults.report(sheet.name, "cells refer to a style beyond the style list and read as "
                                    "the default style");
    not_numbers.report(sheet.name, "number cells do not hold a number and read as #VALUE!");
    duplicates.report(sheet.name, "cells share their address with another; the last one is kept");

    // Runs after the merge, so just the cells that remain are translated.
    if (has_followers) {
        for (auto& row : sheet.rows)
            for (auto& cell : row.cells) {
                if (!(cell.flags & kSharedFollower))
                    continue;
                auto it = anchors.find(cell.shared_index);
                if (it == anchors.end())
                    continue;
                const auto& [at, text] = it->second;
                // The anchor's formula is shifted by the distance between the cells: with "A1*2"
                // in C1, the follower in C3 is two rows down and gets "=A3*2". The casts come
                // before the subtraction because a follower above or left of its anchor gives a
                // negative distance, which unsigned numbers would wrap.
                cell.value = Formula{
                    "=" + translate_formula(
                              text, static_cast<long>(row.index) - static_cast<long>(at.row),
                              static_cast<long>(cell.column) - static_cast<long>(at.column))};
            }
    }
}

std::string write_sheet_xml(SheetData& sheet, SharedStrings& strings, DateSystem system)
{
    // A shared formula whose anchor was overwritten can no longer be pointed to: its followers
    // are written out with their own formulas.
    std::vector<int> broken = sheet.orphaned_shared;
    // Anchors dropped while parsing are already in the list; those overwritten since then are
    // added to it.
    for (const auto& row : sheet.rows)
        for (const auto& cell : row.cells)
            if ((cell.flags & kSharedAnchor) && (cell.flags & kChanged))
                broken.push_back(cell.shared_index);
    // Marking a follower changed makes the loop below write it from its value, which parse_sheet
    // has filled with its own formula, instead of copying a reference to a lost anchor. The flags
    // stay set in the sheet afterwards.
    if (!broken.empty())
        for (auto& row : sheet.rows)
            for (auto& cell : row.cells)
                if ((cell.flags & kSharedFollower) &&
                    std::find(broken.begin(), broken.end(), cell.shared_index) != broken.end())
                    cell.flags |= kChanged;

    const std::string& p = sheet.ns_prefix;
    std::string out;
    std::size_t cell_count = 0;
    for (const auto& row : sheet.rows)
        cell_count += row.cells.size();
    // A rough estimate to avoid repeated growth; the result is right whatever the guess.
    out.reserve(sheet.head.size() + sheet.tail.size() + sheet.pool.size() + cell_count * 48 +
                sheet.rows.size() * 32 + 64);
    // Rows and columns count from 1, so 0 means that no cell has been written yet.
    std::uint32_t min_row = 0, max_row = 0, min_col = 0, max_col = 0;
    out += sheet.head;
    // Remembered for two later steps: taking back an opened but empty sheetData, and telling the
    // dimension element in the head from text further on.
    const std::size_t head_size = out.size();
    const std::string data_open = "<" + p + "sheetData>";
    out += data_open;
    const std::size_t body_start = out.size();
    std::string& body = out; // rows go straight after the head
    const std::string row_open = "<" + p + "row r=\"";
    const std::string row_close = "</" + p + "row>";
    const std::string cell_open = "<" + p + "c r=\"";
    const std::string cell_close = "</" + p + "c>";
    const std::string v_open = "<" + p + "v>";
    const std::string v_close = "</" + p + "v>";
    char buf[32];
    for (const auto& row : sheet.rows) {
        // A row with neither cells nor attributes says nothing; one with attributes alone is kept,
        // as these can hold a height or a hidden state.
        if (row.cells.empty() && row.attributes.empty())
            continue;
        body += row_open;
        append_uint(body, row.index);
        body += '"';
        body += row.attributes;
        if (row.cells.empty()) {
            body += "/>";
            continue;
        }
        body += '>';
        for (const auto& cell : row.cells) {
            bool changed = cell.flags & kChanged;
            // A cleared cell in the default style disappears from the output. With another style
            // it is still written, so that its formatting remains, and an unchanged empty cell
            // keeps its stored form.
            if (changed && is_empty(cell.value) && cell.style == 0)
                continue;
            if (changed)
                if (const auto* s = std::get_if<std::string>(&cell.value);
                    s && s->empty() && cell.style == 0)
                    continue;
            if (min_row == 0)
                min_row = row.index;
            // Rows are sorted, so the first one with a written cell is the minimum and the latest
            // is the maximum. Columns start afresh in each row and have to be compared.
            max_row = row.index;
            if (min_col == 0 || cell.column < min_col)
                min_col = cell.column;
            max_col = std::max(max_col, cell.column);
            body += cell_open;
            append_column(body, cell.column);
            append_uint(body, row.index);
            body += '"';
            // The style is written from the cell even when the rest is copied, since the stored
            // form never includes s=.
            if (cell.style != 0) {
                body += " s=\"";
                append_uint(body, cell.style);
                body += '"';
            }
            if (!changed) {
                // The start tag is still open here; the stored form supplies the remaining
                // attributes, the ">" and everything up to the end of the cell.
                body.append((cell.flags & kRawInSource) ? sheet.source : sheet.pool,
                            cell.raw_offset, cell.raw_length);
                continue;
            }
            // A decimal keeps its kind through the file: a whole one is written as "72.0",
            // which openpyxl reads back as a float (spreadsheet programs read any form as the
            // same number). Serials of dates and times need no such mark.
            auto number = [&](auto d, bool decimal_kind) {
                if constexpr (std::is_floating_point_v<decltype(d)>) {
                    // XML numbers in a sheet have no form for infinity or NaN, so such a value
                    // becomes the error #NUM!. This branch closes the cell itself and returns
                    // before the normal form begins.
                    if (!std::isfinite(d)) {
                        body += " t=\"e\">" + v_open + "#NUM!" + v_close + cell_close;
                        return;
                    }
                }
                body += '>';
                body += v_open;
                if constexpr (std::is_floating_point_v<decltype(d)>) {
                    body += format_decimal(d, decimal_kind);
                } else {
                    auto r = std::to_chars(buf, buf + sizeof buf, d);
                    body.append(buf, r.ptr);
                }
                body += v_close;
                body += cell_close;
            };
            // Each branch continues the open start tag, so it has to add its type attribute, if
            // there is one, before the ">" and then finish the cell.
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        // Reached just for cells with a style, as the others were skipped above;
                        // the element holds the formatting and nothing else.
                        body += "/>";
                    } else if constexpr (std::is_same_v<T, bool>) {
                        body += " t=\"b\">" + v_open + (v ? "1" : "0") + v_close + cell_close;
                    } else if constexpr (std::is_same_v<T, std::int64_t>) {
                        number(v, false);
                    } else if constexpr (std::is_same_v<T, double>) {
                        number(v, true);
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        if (v.empty()) {
                            body += "/>";
                            return;
                        }
                        body += " t=\"s\">";
                        body += v_open;
                        // Writes the index and not the text. A new text joins the list here, so
                        // the shared strings have to be turned into XML after this function has
                        // run.
                        append_uint(body, strings.intern(v));
                        body += v_close;
                        body += cell_close;
                    } else if constexpr (std::is_same_v<T, Formula>) {
                        std::string_view text = v.text;
                        // In the file a formula stands without its "=", which parse_sheet puts in
                        // front. No result is written beside it, so the program that opens the
                        // file has to calculate it.
                        if (!text.empty() && text.front() == '=')
                            text.remove_prefix(1);
                        body += "><" + p + "f>";
                        append_escaped(body, text, false);
                        body += "</" + p + "f>" + cell_close;
                    } else if constexpr (std::is_same_v<T, ErrorValue>) {
                        body += " t=\"e\">" + v_open;
                        append_escaped(body, v.text, false);
                        body += v_close + cell_close;
                    } else if constexpr (std::is_same_v<T, DateTime> || std::is_same_v<T, Date>) {
                        // Dates depend on the workbook's date system, because the same day has a
                        // different serial in each; the times and durations in the last branch do
                        // not.
                        number(to_serial(v, system), false);
                    } else {
                        number(to_serial(v), false);
                    }
                },
                cell.value);
        }
        body += row_close;
    }

    // Nothing was added after the opening tag, so the output is cut back to the head and the
    // element written in its self-closed form.
    if (out.size() == body_start) {
        out.resize(head_size);
        out += "<" + p + "sheetData/>";
    } else {
        out += "</" + p + "sheetData>";
    }
    out += sheet.tail;
    // Keep the used-range hint in step with what is written.
    std::string dim_tag = "<" + p + "dimension";
    // The extent is known just now, after the rows, so the reference in the head is corrected
    // afterwards. A match beyond head_size belongs to later text and is left alone.
    if (auto d = out.find(dim_tag); d != std::string::npos && d < head_size) {
        auto tag_end = out.find('>', d);
        auto ref = out.find("ref=\"", d);
        // The attribute must lie inside this tag; a dimension without one stays as it is. The
        // opening text ref=" is five characters long, so the value starts at ref + 5.
        if (ref != std::string::npos && ref < tag_end) {
            auto value_start = ref + 5;
            auto value_end = out.find('"', value_start);
            // With no cell written the extent is A1; with cells from B2 to D9 it is that range.
            // The replacement may change the length and shift the text after it, which does no
            // harm, as the offsets taken earlier are not used again.
            std::string range = min_row == 0 ? std::string("A1")
                                             : range_text({{min_row, min_col}, {max_row, max_col}});
            out.replace(value_start, value_end - value_start, range);
        }
    }
    return out;
}

} // namespace xlsx::detail
