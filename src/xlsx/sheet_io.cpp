#include "xlsx/book_data.h"
#include "xlsx/formula.h"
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
    return decode_escapes(out);
}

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

CellValue number_value(std::string_view text, NumberKind kind, DateSystem system)
{
    double d = 0;
    bool is_float = text.find_first_of(".eE") != std::string_view::npos;
    std::int64_t i = 0;
    if (!is_float) {
        auto r = std::from_chars(text.data(), text.data() + text.size(), i);
        if (r.ec != std::errc{} || r.ptr != text.data() + text.size())
            is_float = true;
    }
    if (is_float) {
        auto r = std::from_chars(text.data(), text.data() + text.size(), d);
        if (r.ec != std::errc{})
            return ErrorValue{"#VALUE!"};
    } else {
        d = static_cast<double>(i);
    }
    switch (kind) {
    case NumberKind::DateTime: {
        auto v = serial_to_datetime(d, system);
        return v ? *v : CellValue{ErrorValue{"#VALUE!"}};
    }
    case NumberKind::Duration:
        return serial_to_duration(d);
    case NumberKind::Plain:
        break;
    }
    if (is_float)
        return d;
    return i;
}

std::string_view text_or_empty(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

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

} // namespace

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
        bool plain = first && local_name(first) == "t" && !first.next_sibling();
        if (plain)
            plain_.try_emplace(texts_.back(), static_cast<std::uint32_t>(texts_.size() - 1));
    }
}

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
        for (auto index : added_) {
            const std::string& t = texts_[index];
            items += '<' + p + "si><" + p + 't';
            if (has_edge_space(t))
                items += " xml:space=\"preserve\"";
            items += '>';
            append_cell_text(items, t);
            items += "</" + p + "t></" + p + "si>";
        }
    };
    std::string unique = std::to_string(texts_.size());
    if (original_.empty()) {
        build("");
        return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               "\n<sst xmlns=\"" +
               std::string(kMainNs) + "\" uniqueCount=\"" + unique + "\">" + items + "</sst>";
    }
    // The start tag of the root element, after the declaration and any comments.
    std::size_t open = 0;
    while ((open = original_.find('<', open)) != std::string::npos &&
           (original_[open + 1] == '?' || original_[open + 1] == '!'))
        ++open;
    std::size_t open_end = original_.find('>', open);
    std::string start_tag = original_.substr(open, open_end - open + 1);
    std::size_t name_end = start_tag.find_first_of(" \t\r\n/>");
    std::string root_name = start_tag.substr(1, name_end - 1);
    auto colon = root_name.find(':');
    if (colon != std::string::npos)
        prefix = root_name.substr(0, colon + 1);
    build(prefix);
    // count= is the number of references, which we do not track: it is optional, so it goes.
    auto drop_attr = [&](const std::string& name, const std::string& replacement) {
        std::string key = " " + name + "=\"";
        auto p = start_tag.find(key);
        if (p == std::string::npos) {
            if (!replacement.empty())
                start_tag.insert(name_end, replacement);
            return;
        }
        auto q = start_tag.find('"', p + key.size());
        start_tag.replace(p, q - p + 1, replacement);
    };
    drop_attr("count", "");
    drop_attr("uniqueCount", " uniqueCount=\"" + unique + "\"");
    std::string out = original_.substr(0, open) + start_tag;
    bool self_closing = start_tag.size() >= 2 && start_tag[start_tag.size() - 2] == '/';
    if (self_closing) {
        out.erase(out.size() - 2, 1);
        return out + items + "</" + root_name + ">" + original_.substr(open_end + 1);
    }
    std::size_t close = original_.rfind("</");
    return out + original_.substr(open_end + 1, close - open_end - 1) + items +
           original_.substr(close);
}

void parse_sheet(const std::string& xml, SheetData& sheet, const SharedStrings& strings,
                 const StylesPart& styles, DateSystem system)
{
    pugi::xml_document doc;
    auto result =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!result)
        throw std::runtime_error(std::string("worksheet: ") + result.description());
    auto root = doc.document_element();
    if (local_name(root) != "worksheet")
        throw std::runtime_error("worksheet: no worksheet element");
    sheet.ns_prefix = prefix_of(root);
    const std::string& p = sheet.ns_prefix;

    // Where sheetData sits in the text: everything around it is kept as written.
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
        start += open_tag.size();
    }
    std::size_t tag_end = xml.find('>', start);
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

    if (auto merges = child(root, "mergeCells"))
        for (auto m = merges.first_child(); m; m = m.next_sibling())
            if (local_name(m) == "mergeCell")
                if (auto range = parse_range(attr(m, "ref").value()))
                    sheet.merged.push_back(*range);

    auto data = child(root, "sheetData");
    std::uint32_t row_counter = 0;
    std::string& pool = sheet.pool;
    pool.reserve(xml.size() / 4);
    std::unordered_map<int, std::pair<CellRef, std::string>> anchors;
    bool has_followers = false;
    std::string close_cell = "</" + p + "c>";

    for (auto rn = data.first_child(); rn; rn = rn.next_sibling()) {
        if (rn.type() != pugi::node_element || local_name(rn) != "row")
            continue;
        Row row;
        auto r_attr = attr(rn, "r");
        row.index = r_attr ? static_cast<std::uint32_t>(r_attr.as_uint()) : row_counter + 1;
        if (row.index == 0 || row.index > kMaxRow)
            continue;
        row_counter = row.index;
        for (auto a = rn.first_attribute(); a; a = a.next_attribute()) {
            std::string_view name = a.name();
            if (name == "r" || name == "spans")
                continue;
            row.attributes += ' ';
            row.attributes += name;
            row.attributes += "=\"";
            append_escaped(row.attributes, a.value(), true);
            row.attributes += '"';
        }
        std::uint32_t column_counter = 0;
        for (auto cn = rn.first_child(); cn; cn = cn.next_sibling()) {
            if (cn.type() != pugi::node_element || local_name(cn) != "c")
                continue;
            Cell cell;
            cell.flags = 0;
            const char* type = "n";
            bool simple = true;
            for (auto a = cn.first_attribute(); a; a = a.next_attribute()) {
                std::string_view name = a.name();
                if (name == "r") {
                    auto ref = parse_cell_ref(a.value());
                    if (ref)
                        cell.column = ref->column;
                } else if (name == "s") {
                    cell.style = static_cast<std::uint32_t>(a.as_uint());
                } else if (name == "t") {
                    type = a.value();
                } else {
                    simple = false;
                }
            }
            if (cell.column == 0)
                cell.column = column_counter + 1;
            if (cell.column > kMaxColumn)
                continue;
            column_counter = cell.column;

            pugi::xml_node v, f, is;
            int children = 0;
            for (auto k = cn.first_child(); k; k = k.next_sibling()) {
                if (k.type() != pugi::node_element)
                    continue;
                ++children;
                auto name = local_name(k);
                if (name == "v")
                    v = k;
                else if (name == "f")
                    f = k;
                else if (name == "is")
                    is = k;
            }
            simple = simple && !f && !is && children <= (v ? 1 : 0);
            std::string_view type_view(type);
            std::string_view v_text = v ? text_or_empty(v.child_value()) : std::string_view();

            // The stored form, written back while the cell is unchanged.
            cell.raw_offset = static_cast<std::uint32_t>(pool.size());
            if (simple) {
                if (type_view != "n") {
                    pool += " t=\"";
                    append_escaped(pool, type_view, true);
                    pool += '"';
                }
                if (v) {
                    pool += "><" + p + "v>";
                    append_escaped(pool, v_text, false);
                    pool += "</" + p + "v>" + close_cell;
                } else {
                    pool += "/>";
                }
            } else {
                for (auto a = cn.first_attribute(); a; a = a.next_attribute()) {
                    std::string_view name = a.name();
                    if (name == "r" || name == "s")
                        continue;
                    pool += ' ';
                    pool += name;
                    pool += "=\"";
                    append_escaped(pool, a.value(), true);
                    pool += '"';
                }
                if (cn.first_child()) {
                    pool += '>';
                    for (auto k = cn.first_child(); k; k = k.next_sibling())
                        pool += serialize_node(k);
                    pool += close_cell;
                } else {
                    pool += "/>";
                }
            }
            cell.raw_length = static_cast<std::uint32_t>(pool.size() - cell.raw_offset);

            if (f) {
                std::string text = f.child_value();
                std::string_view ftype = attr(f, "t").value();
                if (ftype == "shared") {
                    int si = attr(f, "si").as_int(-1);
                    cell.shared_index = si;
                    if (!text.empty()) {
                        cell.flags |= kSharedAnchor;
                        anchors.try_emplace(si, CellRef{row.index, cell.column}, text);
                    } else {
                        cell.flags |= kSharedFollower;
                        has_followers = true;
                    }
                }
                cell.value = Formula{"=" + text};
            } else if (type_view == "inlineStr") {
                if (is) {
                    std::string text = flatten_text(is);
                    if (!text.empty())
                        cell.value = std::move(text);
                }
            } else if (!v_text.empty()) {
                if (type_view == "n") {
                    cell.value = number_value(v_text, styles.number_kind(cell.style), system);
                } else if (type_view == "s") {
                    std::size_t index = 0;
                    std::from_chars(v_text.data(), v_text.data() + v_text.size(), index);
                    if (const std::string* s = strings.at(index); s && !s->empty())
                        cell.value = *s;
                } else if (type_view == "b") {
                    cell.value = v_text == "1" || v_text == "true";
                } else if (type_view == "str") {
                    cell.value = decode_escapes(v_text);
                } else if (type_view == "e") {
                    cell.value = ErrorValue{std::string(v_text)};
                } else if (type_view == "d") {
                    auto parsed = parse_iso(v_text);
                    cell.value = parsed ? *parsed : CellValue{ErrorValue{"#VALUE!"}};
                }
            }
            row.cells.push_back(std::move(cell));
        }
        if (!std::is_sorted(row.cells.begin(), row.cells.end(),
                            [](const Cell& a, const Cell& b) { return a.column < b.column; }))
            std::stable_sort(row.cells.begin(), row.cells.end(),
                             [](const Cell& a, const Cell& b) { return a.column < b.column; });
        sheet.rows.push_back(std::move(row));
    }
    if (!std::is_sorted(sheet.rows.begin(), sheet.rows.end(),
                        [](const Row& a, const Row& b) { return a.index < b.index; }))
        std::stable_sort(sheet.rows.begin(), sheet.rows.end(),
                         [](const Row& a, const Row& b) { return a.index < b.index; });

    if (has_followers) {
        for (auto& row : sheet.rows)
            for (auto& cell : row.cells) {
                if (!(cell.flags & kSharedFollower))
                    continue;
                auto it = anchors.find(cell.shared_index);
                if (it == anchors.end())
                    continue;
                const auto& [at, text] = it->second;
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
    std::vector<int> broken;
    for (const auto& row : sheet.rows)
        for (const auto& cell : row.cells)
            if ((cell.flags & kSharedAnchor) && (cell.flags & kChanged))
                broken.push_back(cell.shared_index);
    if (!broken.empty())
        for (auto& row : sheet.rows)
            for (auto& cell : row.cells)
                if ((cell.flags & kSharedFollower) &&
                    std::find(broken.begin(), broken.end(), cell.shared_index) != broken.end())
                    cell.flags |= kChanged;

    const std::string& p = sheet.ns_prefix;
    std::string out;
    out.reserve(sheet.head.size() + sheet.tail.size() + sheet.pool.size() * 2 + 64);
    std::uint32_t min_row = 0, max_row = 0, min_col = 0, max_col = 0;
    std::string body;
    body.reserve(sheet.pool.size() * 2 + 1024);
    const std::string row_open = "<" + p + "row r=\"";
    const std::string row_close = "</" + p + "row>";
    const std::string cell_open = "<" + p + "c r=\"";
    const std::string cell_close = "</" + p + "c>";
    const std::string v_open = "<" + p + "v>";
    const std::string v_close = "</" + p + "v>";
    char buf[32];
    for (const auto& row : sheet.rows) {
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
            if (changed && is_empty(cell.value) && cell.style == 0)
                continue;
            if (changed)
                if (const auto* s = std::get_if<std::string>(&cell.value);
                    s && s->empty() && cell.style == 0)
                    continue;
            if (min_row == 0)
                min_row = row.index;
            max_row = row.index;
            if (min_col == 0 || cell.column < min_col)
                min_col = cell.column;
            max_col = std::max(max_col, cell.column);
            body += cell_open;
            append_column(body, cell.column);
            append_uint(body, row.index);
            body += '"';
            if (cell.style != 0) {
                body += " s=\"";
                append_uint(body, cell.style);
                body += '"';
            }
            if (!changed) {
                body.append(sheet.pool, cell.raw_offset, cell.raw_length);
                continue;
            }
            auto number = [&](auto d) {
                if constexpr (std::is_floating_point_v<decltype(d)>) {
                    if (!std::isfinite(d)) {
                        body += " t=\"e\">" + v_open + "#NUM!" + v_close + cell_close;
                        return;
                    }
                }
                auto r = std::to_chars(buf, buf + sizeof buf, d);
                body += '>';
                body += v_open;
                body.append(buf, r.ptr);
                body += v_close;
                body += cell_close;
            };
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        body += "/>";
                    } else if constexpr (std::is_same_v<T, bool>) {
                        body += " t=\"b\">" + v_open + (v ? "1" : "0") + v_close + cell_close;
                    } else if constexpr (std::is_same_v<T, std::int64_t> ||
                                         std::is_same_v<T, double>) {
                        number(v);
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        if (v.empty()) {
                            body += "/>";
                            return;
                        }
                        body += " t=\"s\">";
                        body += v_open;
                        append_uint(body, strings.intern(v));
                        body += v_close;
                        body += cell_close;
                    } else if constexpr (std::is_same_v<T, Formula>) {
                        std::string_view text = v.text;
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
                        number(to_serial(v, system));
                    } else {
                        number(to_serial(v));
                    }
                },
                cell.value);
        }
        body += row_close;
    }

    out += sheet.head;
    // Keep the used-range hint in step with what is written.
    std::string dim_tag = "<" + p + "dimension";
    if (auto d = out.find(dim_tag); d != std::string::npos) {
        auto tag_end = out.find('>', d);
        auto ref = out.find("ref=\"", d);
        if (ref != std::string::npos && ref < tag_end) {
            auto value_start = ref + 5;
            auto value_end = out.find('"', value_start);
            std::string range = min_row == 0 ? std::string("A1")
                                             : range_text({{min_row, min_col}, {max_row, max_col}});
            out.replace(value_start, value_end - value_start, range);
        }
    }
    if (body.empty()) {
        out += "<" + p + "sheetData/>";
    } else {
        out += "<" + p + "sheetData>";
        out += body;
        out += "</" + p + "sheetData>";
    }
    out += sheet.tail;
    return out;
}

} // namespace xlsx::detail
