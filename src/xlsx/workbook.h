#pragma once

#include "xlsx/cell_ref.h"
#include "xlsx/style.h"
#include "xlsx/value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xlsx {

enum class ErrorKind {
    PermissionDenied, // refused by the system, or held open by another program (lock file)
    InvalidWorkbook,  // not a zip package, or a package without a readable workbook
    Other,
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message, std::string reason = {})
        : std::runtime_error(message), kind_(kind), reason_(std::move(reason))
    {
    }
    ErrorKind kind() const { return kind_; }
    // Why the system refused, and what to change, for the user, when the refusal has a cause
    // the user can mend (core::kept_by_owner); empty otherwise.
    const std::string& reason() const { return reason_; }

private:
    ErrorKind kind_;
    std::string reason_;
};

// The lock file of another program beside the workbook ("~$name.xlsx", ".~lock.name.xlsx#"),
// if there is one.
std::optional<std::filesystem::path> find_lock_file(const std::filesystem::path& workbook);

// Flushes an open file or folder to the disk, as fsync does: 0, or the errno value of the
// failure. Saving flushes the new package before putting it in place and its folder after;
// tests hand in one that records or refuses the calls.
using FileSync = std::function<int(int fd, const std::filesystem::path& file)>;
// The system's fsync.
FileSync system_file_sync();

// Rows of a block changing places, as a sort puts them: afterwards row first_row + k holds what
// row first_row + from[k] held, over the columns first_column to last_column (1-based).
struct RowPermutation {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_column = 0;
    std::vector<std::uint32_t> from;
};

namespace detail {
struct SheetData;
struct WorkbookData;
} // namespace detail

// One worksheet of an open workbook. Rows and columns are 1-based. Reading never creates a
// cell; writing a value or a style does.
class Worksheet {
public:
    const std::string& title() const;

    // Highest row / column holding a stored cell; 0 when the sheet holds none.
    std::uint32_t max_row() const;
    std::uint32_t max_column() const;
    bool has_cell(std::uint32_t row, std::uint32_t column) const;

    CellValue value(std::uint32_t row, std::uint32_t column) const;
    // Text loses the characters XML cannot hold and always stays text; a date, time or duration
    // is stored as its serial number and gives the cell a matching number format when its
    // format does not show dates already.
    void set_value(std::uint32_t row, std::uint32_t column, CellValue value);

    CellStyle style(std::uint32_t row, std::uint32_t column) const;
    Font font(std::uint32_t row, std::uint32_t column) const;
    Fill fill(std::uint32_t row, std::uint32_t column) const;
    Border border(std::uint32_t row, std::uint32_t column) const;
    Alignment alignment(std::uint32_t row, std::uint32_t column) const;
    Protection protection(std::uint32_t row, std::uint32_t column) const;
    std::string number_format(std::uint32_t row, std::uint32_t column) const;

    void set_font(std::uint32_t row, std::uint32_t column, const Font& font);
    void set_fill(std::uint32_t row, std::uint32_t column, const Fill& fill);
    void set_border(std::uint32_t row, std::uint32_t column, const Border& border);
    void set_alignment(std::uint32_t row, std::uint32_t column, const Alignment& alignment);
    void set_number_format(std::uint32_t row, std::uint32_t column, std::string_view code);
    void set_style(std::uint32_t row, std::uint32_t column, const CellStyle& style);

    // The style index of the workbook: copying it moves a cell's whole style, protection and
    // named-style link included.
    std::uint32_t style_index(std::uint32_t row, std::uint32_t column) const;
    void set_style_index(std::uint32_t row, std::uint32_t column, std::uint32_t index);

    const std::vector<CellRange>& merged_ranges() const;
    std::optional<CellRange> merged_range_at(std::uint32_t row, std::uint32_t column) const;

    // Moves with the rows of a block what belongs to them beside the cells, whose values and
    // styles the caller writes at their new places: cell comments with their note shapes,
    // threaded comments, hyperlinks, and each row's own attributes (height, hidden, style).
    // A comment or link inside one row of the block goes with that row; one that covers rows
    // changing places and does not fit in one of them (several rows, or across the block's side)
    // stays where it is and is named in the result ("hyperlink A6:A8"). Nothing outside the
    // block moves. Throws Error, with nothing changed: Other when `from` is no permutation, the
    // block leaves the sheet or a merged range covers rows changing places; InvalidWorkbook when
    // the sheet's own markup (its links, its reference to the note shapes) or a part to rewrite
    // cannot be read.
    std::vector<std::string> move_row_attachments(const RowPermutation& permutation);

    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;
    ~Worksheet();

private:
    friend struct detail::WorkbookData;
    Worksheet(detail::WorkbookData& book, std::unique_ptr<detail::SheetData> data);
    detail::WorkbookData& book_;
    std::unique_ptr<detail::SheetData> data_;
};

// An .xlsx workbook opened for editing. Saving rewrites only what changed: the edited sheets,
// the styles and shared strings when they grew, the workbook part's calculation settings and
// the comment parts whose rows moved; every other part is copied byte for byte.
class Workbook {
public:
    // Throws Error.
    static Workbook load(const std::filesystem::path& path);
    // A new workbook holding one empty sheet, to be saved with save(path).
    static Workbook create(std::string_view sheet_name);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // Names of all sheets in workbook order, chart sheets included.
    std::vector<std::string> sheet_names() const;
    // The worksheet of that name, or nullptr (also for a chart sheet). Sheets are read on first
    // use: throws Error (InvalidWorkbook) when its part cannot be read, or cannot be found (the
    // error then names the sheet: its relationship is missing, has no target, or names a part
    // the workbook uses for something else).
    Worksheet* sheet(std::string_view name);
    DateSystem date_system() const;

    // Saves atomically: a temporary file in the target's folder, flushed to the disk, then
    // renamed over the target (the folder is flushed after). A path that is a symbolic link is
    // saved to the file it leads to, and stays a link. Temporary files that interrupted saves
    // left in that folder more than an hour ago go. The file in place stays intact on failure.
    // Throws Error.
    void save(const std::filesystem::path& path);
    void save();
    const std::filesystem::path& path() const;

    // The flush that saves use (system_file_sync() unless set).
    void set_file_sync(FileSync sync);

    // Marks every sheet as changed, so that saving rewrites them all (for round-trip checks).
    void touch_all_sheets();

private:
    Workbook();
    std::unique_ptr<detail::WorkbookData> data_;
};

} // namespace xlsx
