#pragma once

#include "update_formula/config.h"
#include "update_formula/sortable_value.h"
#include "xlsx/workbook.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core {
class Clock;
}

namespace update_formula {

// The final save of a pass did not succeed ("Failed to save the processed workbook to PATH", then
// ": " and what to change when the refusal has a cause the user can mend).
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One cell read from the task block: its value and its whole style (font, fill, border,
// alignment and number format travel together as the workbook's style index, which never
// changes meaning while the workbook is open).
struct CellInfo {
    xlsx::CellValue value;
    std::uint32_t style = 0;
};
using RowData = std::vector<CellInfo>;

// The to-do workbook processor: one pass completes, sorts, recomputes, marks, formats and saves
// the task rows of the to-do sheet, then lets go of the workbook.
class ExcelProcessor {
public:
    // Throws std::invalid_argument when neither a path nor a workbook is given. A workbook
    // handed in is shared: the pass forgets it at the end, the caller may keep looking at it.
    ExcelProcessor(Config config, std::optional<std::string> file_path,
                   std::shared_ptr<xlsx::Workbook> workbook, const core::Clock& clock);

    // The whole pass; true when it saved the workbook. Throws IoError when the final save
    // fails (naming what to change when the user can mend the cause); a workbook that cannot be
    // opened, or a task block it must not rewrite, only leaves a line in the log and gives false. A
    // pass that loads the workbook itself holds its rewrite lock (core/file_lock.h) from the load
    // to the save, and gives false when another writer keeps it; with a workbook handed in, the
    // caller holds the lock from its own load.
    bool process_file();
    // Forgets the workbook and the sheet; harmless when there is none.
    void close_workbook();

    const Config& config() const { return config_; }
    const std::optional<std::string>& file_path() const { return file_path_; }
    const std::shared_ptr<xlsx::Workbook>& wb() const { return wb_; }
    xlsx::Worksheet* ws() const { return ws_; }

    // The steps of the pass, in their order; open to tests.
    int _get_col_index(const std::string& col_letter) const;
    bool _load_or_set_workbook();
    int _find_last_row() const;
    // The first merged range overlapping the block from the first data row to last_row over
    // the processed columns, if any: such a block cannot be rewritten cell by cell.
    std::optional<xlsx::CellRange> _find_merged_range_in_block(int last_row) const;
    std::vector<RowData> _read_data_and_styles(int last_row) const;
    void _preprocess_data_before_sort(std::vector<RowData>& data_list) const;
    static SortableValue _adjust_for_reverse_sort(const SortableValue& value, bool reverse);
    // The order of the rows by the sort keys: order[k] is the index of the row that goes to
    // place k. A key the rows cannot give leaves them in their order, with a line in the log.
    std::vector<std::size_t> _sort_order(const std::vector<RowData>& data) const;
    std::vector<RowData>& _sort_data(std::vector<RowData>& data) const;
    // Moves the comments, links and row attributes of the task rows to the places `order`
    // gives them; false, with a line in the log and nothing moved, when the sheet cannot have
    // them moved (a part it cannot read).
    bool _move_row_attachments(const std::vector<std::size_t>& order);
    // Sorts the rows and moves what belongs to them in the sheet with them: when that cannot
    // be done they keep their order, so that no comment ends on another task.
    std::vector<RowData>& _sort_rows(std::vector<RowData>& data);
    void _write_sorted_data(const std::vector<RowData>& sorted_data);
    void _process_rows(int last_row);
    void _apply_final_borders(int last_row);
    // Saves the workbook to its path; false, with a line in the log, when it cannot.
    bool _save_workbook();

private:
    struct RowPass;
    void process_row(const RowPass& pass, std::uint32_t i);
    void mark_and_style_row(const RowPass& pass, std::uint32_t i, const xlsx::Date& task_date,
                            const std::string& status);

    Config config_;
    std::optional<std::string> file_path_;
    std::shared_ptr<xlsx::Workbook> wb_;
    xlsx::Worksheet* ws_ = nullptr;
    // What the user can change about the last failed save, when known (xlsx::Error::reason).
    std::string save_refusal_;
    const core::Clock& clock_;
    xlsx::Fill active_fill_;
    xlsx::Font active_font_;
    xlsx::Font planned_font_;
    xlsx::Border default_border_;
    xlsx::Alignment center_align_;
    xlsx::Fill no_fill_;
};

} // namespace update_formula
