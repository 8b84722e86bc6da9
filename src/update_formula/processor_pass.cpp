/*
 * Runs one whole pass over the workbook: lock, load, find the task block, read it, sort it, write
 * it back, format and save. Problems met before the rewrite, such as a busy lock, a missing sheet
 * or a merged range, are logged and give false, while a failed save after the rewrite throws
 * IoError. The lock is a local of process_file, so it lasts from before the load until after the
 * save. The steps share wb_ and ws_, which close_workbook clears together.
 */
#include "update_formula/excel_processor.h"

#include "core/file_lock.h"
#include "core/logging.h"
#include "core/scope_exit.h"

#include <iostream>
#include <optional>

namespace update_formula {

namespace log = core::logging;

bool ExcelProcessor::process_file()
{
    // A workbook loaded here is held against other writers until saved; one handed in is the
    // caller's to guard.
    std::optional<core::FileLock> writing;
    // With a workbook handed in, or no usable path, the optional stays empty and no lock is taken.
    if (!wb_ && file_path_ && !file_path_->empty()) {
        writing = core::lock_for_rewrite(*file_path_);
        if (writing->state() == core::FileLock::State::Busy) {
            log::error("The workbook " + *file_path_ + " is being saved by another program" +
                       writing->holder_note() + ": nothing was processed.");
            return false;
        }
        if (!writing->held()) {
            log::error("Cannot take the lock " + writing->file().string() + " of the workbook " +
                       *file_path_ + " (" + writing->error() + "): nothing was processed.");
            return false;
        }
    }
    // The pass loads and saves the file the lock was named from, whatever a link does meanwhile.
    const std::optional<std::string> given_path = file_path_;
    // Declared after the lock, so on leaving, by return or by throw, the caller's path is put back
    // before the lock is released.
    const core::ScopeExit restore_path([&] { file_path_ = given_path; });
    if (writing)
        file_path_ = writing->guarded_file().string();
    if (!_load_or_set_workbook()) {
        // A failed load may leave one of the two pointers set, so both are cleared here.
        close_workbook();
        return false;
    }
    const int last_row = _find_last_row();
    const int start_row = config_.data_start_row;
    // Used when there is no task to rewrite: the workbook is still saved and the pass can still
    // give true. Unlike the final save, a failure or a missing path only gives false and does not
    // throw.
    auto save_unchanged = [&] {
        const bool saved = wb_ && file_path_ && !file_path_->empty() && _save_workbook();
        close_workbook();
        return saved;
    };
    if (last_row < start_row) {
        log::warning("No data found in the specified range. Nothing to process.");
        return save_unchanged();
    }
    // Rows are rewritten cell by cell: a merged range across them would lose or scramble data.
    if (auto merged = _find_merged_range_in_block(last_row)) {
        const std::string block = config_.columns_to_process.front() + std::to_string(start_row) +
                                  ":" + config_.columns_to_process.back() +
                                  std::to_string(last_row);
        log::error("Merged range " + xlsx::range_text(*merged) + " lies inside the task block " +
                   block + ": nothing was processed and the file was left unchanged.");
        close_workbook();
        return false;
    }
    std::vector<RowData> raw_data = _read_data_and_styles(last_row);
    if (raw_data.empty()) {
        log::warning("No data could be read from the specified range.");
        return save_unchanged();
    }
    _preprocess_data_before_sort(raw_data);
    std::vector<RowData>& sorted_data = _sort_rows(raw_data);
    _write_sorted_data(sorted_data);

    // Three rows starting at row 2 end at 2 + 3 - 1 = 4. An empty list gives the row before the
    // start, which skips the formatting below.
    const int effective_last_row =
        sorted_data.empty() ? start_row - 1 : start_row + static_cast<int>(sorted_data.size()) - 1;
    if (effective_last_row >= start_row) {
        _process_rows(effective_last_row);
        _apply_final_borders(effective_last_row);
    } else {
        log::warning("No data rows left after sorting to process/format.");
    }
    const bool saved = _save_workbook();
    // Closed before the result is looked at, so the workbook is let go on failure too.
    // save_refusal_ outlives the close, and the message can still use it.
    close_workbook();
    if (!saved)
        throw IoError("Failed to save the processed workbook to " + file_path_.value_or("None") +
                      (save_refusal_.empty() ? std::string() : ": " + save_refusal_));
    return true;
}

void ExcelProcessor::_apply_final_borders(int last_row)
{
    const int start = config_.data_start_row;
    if (last_row < start)
        return;
    const std::string data_range = config_.columns_to_process.front() + std::to_string(start) +
                                   ":" + config_.columns_to_process.back() +
                                   std::to_string(last_row);
    // The text, such as "A2:L4", is parsed back so that one check covers malformed letters and
    // rows or columns beyond the sheet's limits before a cell is touched.
    const auto range = xlsx::parse_range(data_range);
    if (!range || range->first.row < 1 || range->last.row > xlsx::kMaxRow ||
        range->last.column > xlsx::kMaxColumn) {
        log::warning("Cannot apply borders. Range '" + data_range + "' seems invalid.");
        return;
    }
    // Blank cells of the block get the border as well.
    for (std::uint32_t row = range->first.row; row <= range->last.row; ++row)
        for (std::uint32_t col = range->first.column; col <= range->last.column; ++col)
            ws_->set_border(row, col, default_border_);
}

bool ExcelProcessor::_save_workbook()
{
    // Cleared first, so that a reason left by an earlier save is not reported for this one.
    save_refusal_.clear();
    if (!wb_) {
        log::error("Cannot save, workbook is not loaded or invalid.");
        return false;
    }
    if (!file_path_) {
        log::error("Cannot save, file_path was not provided.");
        return false;
    }
    try {
        wb_->save(*file_path_);
        std::cout << "✅ Workbook saved successfully." << std::endl;
        return true;
    } catch (const xlsx::Error& e) {
        // Kept for the IoError that process_file throws. A known reason is logged in place of the
        // guess that the file is open elsewhere.
        save_refusal_ = e.reason();
        if (!save_refusal_.empty()) {
            log::error("Permission denied saving file: " + *file_path_ + ". " + save_refusal_);
        } else if (e.kind() == xlsx::ErrorKind::PermissionDenied) {
            log::error("Permission denied saving file: " + *file_path_ + ". Is it open elsewhere?");
        } else {
            log::error(std::string("Failed to save workbook: ") + e.what());
        }
    } catch (const std::exception& e) {
        log::error(std::string("Failed to save workbook: ") + e.what());
    }
    return false;
}

// The sheet pointer is cleared with the workbook because it points into it and would dangle once
// the last owner lets go. The path and the save refusal are left as they are.
void ExcelProcessor::close_workbook()
{
    wb_.reset();
    ws_ = nullptr;
}

} // namespace update_formula
