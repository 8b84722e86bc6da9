// Moving what belongs to rows beside their cells: the sheet's hyperlinks and row attributes,
// and the comment parts the sheet's relationships name.
#include "xlsx/book_data.h"
#include "xlsx/row_moves.h"
#include "xlsx/xml_scan.h"
#include "xlsx/xml_util.h"

#include <algorithm>

namespace xlsx {

namespace {

using detail::RowMap;

bool has_part(const detail::WorkbookData& book, const std::string& name)
{
    return book.new_parts.count(name) ||
           std::find(book.entries.begin(), book.entries.end(), name) != book.entries.end();
}

// The relationship id of the sheet's legacy drawing (the one holding its note shapes; header
// and footer pictures have legacyDrawingHF), or empty.
std::string legacy_drawing_id(std::string_view tail)
{
    detail::TagCursor tags(tail);
    detail::Tag tag;
    while (tags.next(tag)) {
        if (tag.closing || detail::local_part(tag.name) != "legacyDrawing")
            continue;
        detail::AttributeCursor attributes(tag.attributes);
        detail::Attribute a;
        while (attributes.next(a))
            if (a.name.ends_with(":id"))
                return std::string(a.value);
    }
    return {};
}

// The parts that hold the sheet's comments, as its relationships name them.
struct NoteParts {
    std::vector<std::string> comments; // comment lists and threaded comments
    std::string drawing;               // the legacy drawing of the note shapes
};

NoteParts find_note_parts(const detail::WorkbookData& book, const detail::SheetData& sheet)
{
    NoteParts found;
    const std::string rels = detail::rels_part(sheet.part);
    if (!has_part(book, rels))
        return found;
    pugi::xml_document doc;
    detail::parse_part(doc, book.read_part(rels), rels);
    const std::string folder = detail::part_folder(sheet.part);
    const std::string drawing_id = legacy_drawing_id(sheet.tail);
    for (auto r = doc.document_element().first_child(); r; r = r.next_sibling()) {
        std::string_view type = detail::attr(r, "Type").value();
        std::string_view target = detail::attr(r, "Target").value();
        if (target.empty() || std::string_view(detail::attr(r, "TargetMode").value()) == "External")
            continue;
        std::string part = detail::resolve_target(folder, target);
        if (!has_part(book, part))
            continue;
        if (type.ends_with("/comments") || type.ends_with("/threadedComment"))
            found.comments.push_back(std::move(part));
        else if (type.ends_with("/vmlDrawing") && !drawing_id.empty() &&
                 drawing_id == detail::attr(r, "Id").value())
            found.drawing = std::move(part);
    }
    return found;
}

// The rewritten comment parts of the sheet, by name; only those that change.
std::map<std::string, std::string> moved_note_parts(const detail::WorkbookData& book,
                                                    const detail::SheetData& sheet,
                                                    const RowMap& map,
                                                    std::vector<std::string>& stuck)
{
    std::map<std::string, std::string> out;
    const NoteParts parts = find_note_parts(book, sheet);
    auto rewrite = [&](const std::string& name, auto move) {
        std::string text = book.read_part(name);
        std::string moved = detail::reading_workbook("part " + name, [&] { return move(text); });
        if (moved != text)
            out[name] = std::move(moved);
    };
    for (const auto& name : parts.comments)
        rewrite(name, [&](const std::string& text) {
            std::string moved = detail::move_element_refs(text, "comment", map, "comment", stuck);
            return detail::move_element_refs(moved, "threadedComment", map, "comment", stuck);
        });
    if (!parts.drawing.empty())
        rewrite(parts.drawing,
                [&](const std::string& text) { return detail::move_note_shapes(text, map); });
    return out;
}

// The attributes of the block's rows after the move, first row first.
std::vector<std::string> moved_row_attributes(const detail::SheetData& sheet, const RowMap& map)
{
    const std::size_t n = map.last_row() - map.first_row() + 1;
    std::vector<std::string> before(n), after(n);
    for (const auto& row : sheet.rows)
        if (row.index >= map.first_row() && row.index <= map.last_row())
            before[row.index - map.first_row()] = row.attributes;
    for (std::size_t k = 0; k < n; ++k) {
        const auto row = map.first_row() + static_cast<std::uint32_t>(k);
        after[map.destination(row) - map.first_row()] = before[k];
    }
    return after;
}

// Gives the block's rows their new attributes; true when one changed.
bool set_row_attributes(detail::SheetData& sheet, const RowMap& map,
                        std::vector<std::string> attributes)
{
    bool changed = false;
    for (std::size_t k = 0; k < attributes.size(); ++k) {
        const auto index = map.first_row() + static_cast<std::uint32_t>(k);
        auto r =
            std::lower_bound(sheet.rows.begin(), sheet.rows.end(), index,
                             [](const detail::Row& a, std::uint32_t b) { return a.index < b; });
        const bool present = r != sheet.rows.end() && r->index == index;
        if (present ? r->attributes == attributes[k] : attributes[k].empty())
            continue;
        if (!present) {
            detail::Row fresh;
            fresh.index = index;
            r = sheet.rows.insert(r, std::move(fresh));
        }
        r->attributes = std::move(attributes[k]);
        changed = true;
    }
    return changed;
}

} // namespace

std::vector<std::string> Worksheet::move_row_attachments(const RowPermutation& permutation)
{
    const RowMap map(permutation);
    std::vector<std::string> stuck;
    if (!map.moves_anything())
        return stuck;
    detail::SheetData& sheet = *data_;
    // Cells are written one by one: a merged range over rows changing places would cover
    // other cells afterwards.
    for (const auto& merged : sheet.merged)
        if (detail::move_range(map, merged).fate != detail::RangeFate::Stays)
            throw Error(ErrorKind::Other, "Cannot move rows: merged range " + range_text(merged) +
                                              " covers rows changing places");

    // Everything is worked out before anything changes, so that a part that cannot be read
    // leaves the sheet and its comments as they were. What the scanner finds wrong in the
    // sheet's own markup (its links, the reference to its legacy drawing) names the sheet.
    std::string tail;
    std::map<std::string, std::string> parts;
    detail::reading_workbook("part " + sheet.part, [&] {
        tail = detail::move_element_refs(sheet.tail, "hyperlink", map, "hyperlink", stuck);
        parts = moved_note_parts(book_, sheet, map, stuck);
    });
    auto attributes = moved_row_attributes(sheet, map);

    if (tail != sheet.tail) {
        sheet.tail = std::move(tail);
        sheet.changed = true;
    }
    if (set_row_attributes(sheet, map, std::move(attributes)))
        sheet.changed = true;
    for (auto& [name, text] : parts)
        book_.new_parts[name] = std::move(text);
    return stuck;
}

} // namespace xlsx
