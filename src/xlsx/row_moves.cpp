#include "xlsx/row_moves.h"

#include "xlsx/xml_scan.h"

#include <algorithm>
#include <charconv>

namespace xlsx::detail {

namespace {

[[noreturn]] void refuse(const std::string& why)
{
    throw Error(ErrorKind::Other, "Cannot move rows: " + why);
}

// A replacement of text[pos, pos + length) by `text`.
struct Edit {
    std::size_t pos;
    std::size_t length;
    std::string text;
};

std::string apply_edits(std::string_view text, std::vector<Edit> edits)
{
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.pos < b.pos; });
    std::string out;
    out.reserve(text.size() + 16 * edits.size());
    std::size_t copied = 0;
    for (const auto& e : edits) {
        out.append(text.substr(copied, e.pos - copied));
        out += e.text;
        copied = e.pos + e.length;
    }
    out.append(text.substr(copied));
    return out;
}

// The whole number written in `text` (spaces around it allowed) and where its digits lie.
struct Number {
    long value = 0;
    std::size_t pos = 0; // of the first digit, within text
    std::size_t length = 0;
};

std::optional<Number> read_number(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::nullopt;
    auto last = text.find_last_not_of(" \t\r\n");
    Number n;
    auto digits = text.substr(first, last - first + 1);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.value);
    if (ec != std::errc{} || ptr != digits.data() + digits.size())
        return std::nullopt;
    n.pos = first;
    n.length = digits.size();
    return n;
}

// The text between a start tag and the next markup: the content of a leaf element.
std::string_view leaf_text(std::string_view text, const Tag& start)
{
    auto lt = text.find('<', start.end);
    return text.substr(start.end, (lt == std::string_view::npos ? text.size() : lt) - start.end);
}

// What one Note shape of a legacy drawing holds: where its Row, Column and Anchor texts lie.
struct NoteShape {
    std::size_t row_at = 0, column_at = 0, anchor_at = 0;
    std::string_view row, column, anchor;
};

// The whole number of the index-th field of an Anchor (its fields are separated by commas),
// its position counted from the Anchor's start.
std::optional<Number> anchor_field(std::string_view anchor, int index)
{
    std::size_t start = 0;
    for (int k = 0; k < index; ++k) {
        start = anchor.find(',', start);
        if (start == std::string_view::npos)
            return std::nullopt;
        ++start;
    }
    auto n = read_number(anchor.substr(start, anchor.find(',', start) - start));
    if (n)
        n->pos += start;
    return n;
}

// The edits that move a note's box by `delta` rows. The Anchor lists left column, offset, top
// row, offset, right column, offset, bottom row, offset, rows counted from 0. The box moves
// whole: spreadsheet programs may anchor it rows above its cell (LibreOffice near the sheet's
// top, whatever the cell), so the cell's move can take it past the sheet's edge, where it stops
// with its height kept. A box with a row that is no row of the sheet (unreadable, negative, past
// the end) stays as written.
void move_box(const NoteShape& note, long delta, std::vector<Edit>& edits)
{
    constexpr long kLastRow = static_cast<long>(kMaxRow) - 1;
    const std::optional<Number> rows[] = {anchor_field(note.anchor, 2),
                                          anchor_field(note.anchor, 6)};
    for (const auto& row : rows)
        if (!row || row->value < 0 || row->value > kLastRow)
            return;
    const long top = std::min(rows[0]->value, rows[1]->value);
    const long bottom = std::max(rows[0]->value, rows[1]->value);
    const long shift = std::clamp(delta, -top, kLastRow - bottom);
    if (shift == 0)
        return;
    for (const auto& row : rows)
        edits.push_back(
            {note.anchor_at + row->pos, row->length, std::to_string(row->value + shift)});
}

// The edits that move one note shape, when its cell moves.
void move_note(const NoteShape& note, const RowMap& map, std::vector<Edit>& edits)
{
    auto row = read_number(note.row);
    auto column = read_number(note.column);
    if (!row || !column || row->value < 0 || column->value < 0 || row->value >= kMaxRow ||
        column->value >= kMaxColumn)
        return;
    const auto cell_row = static_cast<std::uint32_t>(row->value + 1);
    const auto cell_column = static_cast<std::uint32_t>(column->value + 1);
    MovedRange moved = move_range(map, {{cell_row, cell_column}, {cell_row, cell_column}});
    if (moved.fate != RangeFate::Moves)
        return;
    const long delta = static_cast<long>(moved.range.first.row) - static_cast<long>(cell_row);
    edits.push_back({note.row_at + row->pos, row->length, std::to_string(row->value + delta)});
    move_box(note, delta, edits);
}

} // namespace

RowMap::RowMap(const RowPermutation& p)
    : first_row_(p.first_row), first_column_(p.first_column), last_column_(p.last_column)
{
    const std::size_t n = p.from.size();
    if (n == 0)
        return;
    if (p.first_row < 1 || n > kMaxRow || p.first_row - 1 > kMaxRow - n)
        refuse("the block of " + std::to_string(n) + " rows from row " +
               std::to_string(p.first_row) + " leaves the sheet");
    if (p.first_column < 1 || p.first_column > p.last_column || p.last_column > kMaxColumn)
        refuse("columns " + std::to_string(p.first_column) + " to " +
               std::to_string(p.last_column) + " are no span of the sheet");
    to_.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t source = p.from[k];
        if (source >= n || to_[source] != 0)
            refuse("the new order of the rows names a row twice or one outside the block");
        to_[source] = first_row_ + static_cast<std::uint32_t>(k);
        moves_ = moves_ || source != k;
    }
}

std::uint32_t RowMap::last_row() const
{
    return first_row_ + static_cast<std::uint32_t>(to_.size()) - 1;
}

std::uint32_t RowMap::destination(std::uint32_t row) const
{
    if (to_.empty() || row < first_row_ || row > last_row())
        return row;
    return to_[row - first_row_];
}

MovedRange move_range(const RowMap& map, const CellRange& range)
{
    MovedRange out{RangeFate::Stays, range};
    if (!map.moves_anything() || range.last.row < map.first_row() ||
        range.first.row > map.last_row() || range.last.column < map.first_column() ||
        range.first.column > map.last_column())
        return out;
    const std::uint32_t top = std::max(range.first.row, map.first_row());
    const std::uint32_t bottom = std::min(range.last.row, map.last_row());
    bool moving = false;
    for (std::uint32_t row = top; row <= bottom && !moving; ++row)
        moving = map.destination(row) != row;
    if (!moving)
        return out;
    if (range.first.row != range.last.row || range.first.column < map.first_column() ||
        range.last.column > map.last_column()) {
        out.fate = RangeFate::Stuck;
        return out;
    }
    out.fate = RangeFate::Moves;
    out.range.first.row = out.range.last.row = map.destination(range.first.row);
    return out;
}

std::string move_element_refs(std::string_view xml, std::string_view element, const RowMap& map,
                              std::string_view label, std::vector<std::string>& stuck)
{
    std::vector<Edit> edits;
    TagCursor tags(xml);
    Tag tag;
    while (tags.next(tag)) {
        if (tag.closing || local_part(tag.name) != element)
            continue;
        AttributeCursor attributes(tag.attributes);
        Attribute a;
        while (attributes.next(a) && a.name != "ref") {
        }
        if (a.name != "ref")
            continue;
        auto range = parse_range(a.value);
        if (!range)
            continue;
        MovedRange moved = move_range(map, *range);
        if (moved.fate == RangeFate::Stuck)
            stuck.push_back(std::string(label) + " " + std::string(a.value));
        if (moved.fate == RangeFate::Moves)
            edits.push_back({static_cast<std::size_t>(a.value.data() - xml.data()), a.value.size(),
                             range_text(moved.range)});
    }
    return apply_edits(xml, std::move(edits));
}

std::string move_note_shapes(std::string_view vml, const RowMap& map)
{
    std::vector<Edit> edits;
    TagCursor tags(vml);
    Tag tag;
    NoteShape note;
    bool in_note = false;
    while (tags.next(tag)) {
        const std::string_view name = local_part(tag.name);
        if (name == "ClientData") {
            if (tag.closing && in_note)
                move_note(note, map, edits);
            note = NoteShape{};
            in_note = !tag.closing && !tag.self_closing &&
                      attribute_value(tag.attributes, "ObjectType") == "Note";
            continue;
        }
        if (!in_note || tag.closing || tag.self_closing)
            continue;
        const std::string_view text = leaf_text(vml, tag);
        if (name == "Row") {
            note.row_at = tag.end;
            note.row = text;
        } else if (name == "Column") {
            note.column_at = tag.end;
            note.column = text;
        } else if (name == "Anchor") {
            note.anchor_at = tag.end;
            note.anchor = text;
        }
    }
    return apply_edits(vml, std::move(edits));
}

} // namespace xlsx::detail
