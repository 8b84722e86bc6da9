#pragma once

#include "xlsx/styles_part.h"
#include "xlsx/workbook.h"

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct zip;

namespace xlsx::detail {

enum CellFlags : std::uint8_t {
    kChanged = 1,        // value written since loading: the cell is written from its value
    kSharedAnchor = 2,   // holds the text of a shared formula that other cells point to
    kSharedFollower = 4, // points to a shared formula held by another cell
    kRawInSource = 8,    // the stored form lies in the part's own text, not in the pool
};

struct Cell {
    std::uint32_t column = 0;
    std::uint32_t style = 0;
    // Unchanged cells keep their stored form: the bytes that follow <c r=".." s=".." in the
    // sheet's pool, written back as they were.
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_length = 0;
    std::int32_t shared_index = -1;
    std::uint8_t flags = kChanged;
    CellValue value;
};

struct Row {
    std::uint32_t index = 0;
    std::string attributes;  // the row's own attributes other than r and spans, as written
    std::vector<Cell> cells; // in column order
};

struct SheetData {
    std::string name;
    std::string part; // zip entry name; empty for a chart sheet, which holds no cells
    // Why the sheet's part cannot be found, when it cannot (reading the sheet reports it).
    std::string fault;
    bool loaded = false;
    bool changed = false;
    std::string ns_prefix; // "x:" when the worksheet uses a prefix
    std::string head;      // the part's text before sheetData
    std::string tail;      // the part's text after sheetData
    std::string source;    // the part's text as loaded
    std::string pool;      // stored forms of unchanged cells that could not be cut from it
    std::vector<Row> rows;
    std::vector<CellRange> merged;
    // Some cell's style index lay past the style list and was read as 0: the part must be
    // written anew once the style list grows, or the index would name the new style.
    bool style_faults = false;
    // The same for a text index past the shared-string table: such cells read as #VALUE! and
    // are written from that value once the table grows.
    bool string_faults = false;
    // Shared formulas whose anchor cell was dropped as a duplicate on loading.
    std::vector<int> orphaned_shared;
};

class SharedStrings {
public:
    void load(const std::string& xml); // throws std::runtime_error
    // A text of the table as loaded, or nullptr past it: the only indexes a stored cell can
    // mean, even after new texts are added.
    const std::string* stored(std::size_t index) const
    {
        return index < stored_count_ ? &texts_[index] : nullptr;
    }
    std::uint32_t intern(const std::string& text);
    bool modified() const { return !added_.empty(); }
    std::string xml() const;

private:
    std::string original_;
    // The root element of original_, found by scanning it on load: new items go just before its
    // end tag, whatever comments or text come after it.
    std::string root_name_;
    std::string root_attributes_;
    std::size_t root_open_ = 0;     // its '<'
    std::size_t root_open_end_ = 0; // just after its start tag
    std::size_t root_close_ = 0;    // its end tag's "</"; npos when the element is self-closing
    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::uint32_t> plain_;
    std::vector<std::uint32_t> added_;
    std::size_t stored_count_ = 0;
};

struct WorkbookData {
    std::filesystem::path path;
    zip* source = nullptr; // the package the workbook was loaded from, kept for copying
    std::vector<std::string> entries;
    std::string workbook_part;
    std::string workbook_rels_part;
    pugi::xml_document workbook_doc;
    pugi::xml_document workbook_rels_doc;
    pugi::xml_document content_types_doc;
    DateSystem date_system = DateSystem::Windows1900;
    std::unique_ptr<StylesPart> styles;
    std::string styles_part;
    bool styles_new = false;
    SharedStrings strings;
    std::string strings_part;
    bool strings_new = false;
    std::vector<std::unique_ptr<Worksheet>> sheets;
    // Parts held in memory: every part of a created workbook, and the parts of a loaded one that
    // an edit rewrote (comments moved with their rows); saving writes them all.
    std::map<std::string, std::string> new_parts;
    bool formulas_changed = false;
    FileSync sync = system_file_sync();

    ~WorkbookData();
    std::string read_part(const std::string& name) const; // throws Error
    void load_sheet(SheetData& sheet);
    std::string write_sheet(const SheetData& sheet);
    SheetData& data_of(Worksheet& ws) { return *ws.data_; }
    Worksheet* make_sheet(std::unique_ptr<SheetData> data);
};

// Folder of a part ("xl/workbook.xml" -> "xl/").
std::string part_folder(const std::string& part);
// The part a relationship target names, relative to the folder of the part that holds it.
std::string resolve_target(const std::string& folder, std::string_view target);
// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string rels_part(const std::string& part);
// Parses the part `name` holding `xml` into `doc`; InvalidWorkbook naming the part when it is
// not well formed.
void parse_part(pugi::xml_document& doc, const std::string& xml, const std::string& name);

// What `work` returns. The complaints of the markup readers about what the workbook holds
// (std::runtime_error, the XML scanner's among them) leave as Error (InvalidWorkbook) with the
// message "Invalid workbook: <context>: <complaint>"; an Error leaves as it is.
template <typename Work> auto reading_workbook(const std::string& context, Work&& work)
{
    try {
        return work();
    } catch (const Error&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: " + context + ": " + e.what());
    }
}

// Fills sheet from its part's XML; throws std::runtime_error on malformed XML.
void parse_sheet(std::string part_text, SheetData& sheet, const SharedStrings& strings,
                 const StylesPart& styles, DateSystem system);
// Writes the part back: head, rewritten sheetData, tail.
std::string write_sheet_xml(SheetData& sheet, SharedStrings& strings, DateSystem system);

} // namespace xlsx::detail
