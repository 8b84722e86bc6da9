/*
 * Brings the workbook into the processor and reads the task block out of it without changing a
 * cell. _load_or_set_workbook must have returned true before the other readers run, because they
 * use the sheet pointer ws_ unchecked. _find_last_row then gives the row that bounds both the
 * search for merged ranges and the reading of cells. Columns come from the configuration, whose
 * letters are turned into numbers by _get_col_index.
 */
#include "update_formula/excel_processor.h"

#include "core/logging.h"
#include "update_formula/text_rules.h"

#include <algorithm>
#include <filesystem>

namespace update_formula {

namespace log = core::logging;

// The clock is kept by reference, so it must outlive the processor. The checks in the body look at
// the members because the parameters have already been moved from.
ExcelProcessor::ExcelProcessor(Config config, std::optional<std::string> file_path,
                               std::shared_ptr<xlsx::Workbook> workbook, const core::Clock& clock)
    : config_(std::move(config)), file_path_(std::move(file_path)), wb_(std::move(workbook)),
      clock_(clock)
{
    // A path that is present but empty passes here; _load_or_set_workbook refuses it later if
    // there is no workbook either.
    if (!file_path_ && !wb_)
        throw std::invalid_argument("Either file_path or workbook must be provided.");
    if (wb_ && !file_path_)
        log::warning("Workbook object provided without file_path. Saving will not be possible "
                     "unless file_path is set later.");
    active_fill_ = config_.styles.active_fill;
    active_font_ = config_.styles.active_font;
    planned_font_ = config_.styles.planned_font;
    default_border_ = config_.styles.default_border;
    center_align_ = config_.styles.center_align;
}

// Throws instead of returning an empty result, so a letter missing from the configuration stops
// the caller rather than reading a wrong column. Lower case is accepted: "l" gives 12 with the
// configuration of make_config.
int ExcelProcessor::_get_col_index(const std::string& col_letter) const
{
    if (auto index = config_.col_index(detail::upper(col_letter)))
        return *index;
    throw std::invalid_argument("Column letter '" + col_letter + "' not found in configuration.");
}

bool ExcelProcessor::_load_or_set_workbook()
{
    const std::string& sheet_name = config_.sheet_name;
    auto has_sheet = [&](const xlsx::Workbook& book) {
        auto names = book.sheet_names();
        return std::find(names.begin(), names.end(), sheet_name) != names.end();
    };
    // A workbook already held wins over the path, which then serves only for saving.
    if (wb_) {
        if (!has_sheet(*wb_)) {
            log::error("Sheet '" + sheet_name + "' not found in the provided workbook object.");
            // Drops only this processor's share; the caller's pointer keeps the workbook alive.
            wb_.reset();
            return false;
        }
        try {
            ws_ = wb_->sheet(sheet_name);
            return ws_ != nullptr;
        } catch (const std::exception& e) {
            log::error("Failed to read sheet '" + sheet_name + "': " + e.what());
            wb_.reset();
            return false;
        }
    }
    if (file_path_ && !file_path_->empty()) {
        std::error_code ec;
        // With the error code given, a failed check yields false instead of throwing, so a path
        // that cannot be examined is also logged as not found.
        if (!std::filesystem::exists(std::filesystem::path(*file_path_), ec)) {
            log::error("File not found: " + *file_path_);
            return false;
        }
        try {
            // Held in a local until the sheet is found, so wb_ never takes a workbook that lacks
            // it.
            auto book = std::make_shared<xlsx::Workbook>(xlsx::Workbook::load(*file_path_));
            if (!has_sheet(*book)) {
                log::error("Sheet '" + sheet_name + "' not found in the workbook file.");
                wb_.reset();
                return false;
            }
            // The sheet pointer stays valid after the move below, which hands over ownership
            // without moving the workbook itself.
            ws_ = book->sheet(sheet_name);
            wb_ = std::move(book);
            return ws_ != nullptr;
        } catch (const xlsx::Error& e) {
            if (e.kind() == xlsx::ErrorKind::PermissionDenied) {
                log::error("Permission denied loading file: " + *file_path_ +
                           ". Is it open elsewhere?");
            } else {
                log::error(std::string("Failed to load workbook from file: ") + e.what());
            }
        } catch (const std::exception& e) {
            log::error(std::string("Failed to load workbook from file: ") + e.what());
        }
        wb_.reset();
        ws_ = nullptr;
        return false;
    }
    log::error("Cannot load or set workbook: No file_path or workbook object available.");
    return false;
}

// Walks up from the sheet's last used row and stops at the first row where a key column holds
// something other than blanks, so empty rows inside the block are kept but trailing ones are not.
// With a first data row of 2 and no tasks it returns 1, which callers take as nothing to process.
int ExcelProcessor::_find_last_row() const
{
    const int start = config_.data_start_row;
    std::vector<int> key_columns;
    for (const auto& letter : config_.key_columns_for_last_row)
        key_columns.push_back(_get_col_index(letter));
    const int top = static_cast<int>(ws_->max_row());
    for (int row = top; row >= start && row >= 1; --row) {
        for (int col : key_columns) {
            const xlsx::CellValue v = ws_->value(row, col);
            if (xlsx::is_empty(v))
                continue;
            const std::string* s = std::get_if<std::string>(&v);
            // A text of spaces only counts as empty; other values are judged by their text form.
            if (s ? !detail::strip(*s).empty() : !detail::strip(xlsx::to_text(v)).empty())
                return row;
        }
    }
    return start - 1;
}

std::optional<xlsx::CellRange> ExcelProcessor::_find_merged_range_in_block(int last_row) const
{
    const int start = config_.data_start_row;
    if (last_row < start)
        return std::nullopt;
    const auto first_col =
        static_cast<std::uint32_t>(_get_col_index(config_.columns_to_process.front()));
    const auto last_col =
        static_cast<std::uint32_t>(_get_col_index(config_.columns_to_process.back()));
    for (const auto& range : ws_->merged_ranges()) {
        // Two rectangles are apart only when one lies wholly above, below, left or right of the
        // other; sharing a single cell is enough to overlap. For the block A2:L10, a merge K10:M11
        // fails all four tests and is returned.
        const bool apart = range.last.row < static_cast<std::uint32_t>(start) ||
                           range.first.row > static_cast<std::uint32_t>(last_row) ||
                           range.last.column < first_col || range.first.column > last_col;
        if (!apart)
            return range;
    }
    return std::nullopt;
}

// Element 0 is the first data row, and the cell of column c sits at c minus the first column.
// Blank rows in between are read too, so rows 2 to 4 over A to L give three rows of 12 cells, and
// positions still map to sheet rows.
std::vector<RowData> ExcelProcessor::_read_data_and_styles(int last_row) const
{
    const int start = config_.data_start_row;
    const int first_col = _get_col_index(config_.columns_to_process.front());
    const int last_col = _get_col_index(config_.columns_to_process.back());
    std::vector<RowData> rows;
    if (last_row < start)
        return rows;
    rows.reserve(static_cast<std::size_t>(last_row - start + 1));
    for (int row = start; row <= last_row; ++row) {
        RowData data;
        // The floor of 0 keeps a reversed column pair from turning into a huge unsigned size.
        data.reserve(static_cast<std::size_t>(std::max(0, last_col - first_col + 1)));
        for (int col = first_col; col <= last_col; ++col)
            data.push_back({ws_->value(row, col), ws_->style_index(row, col)});
        rows.push_back(std::move(data));
    }
    return rows;
}

} // namespace update_formula
