#pragma once

// The time-log writer: puts one ended task into a row of the to-do workbook's sheet.

#include "tasks/time_log_row.h"
#include "update_formula/todo_sheet.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace tasks {

// Column numbers (1-based) of the cells the writer touches.
struct TimeLogColumns {
    std::uint32_t A = 1, B = 2, F = 6, G = 7, L = 12;
};

// Where the time log lives in the to-do workbook: the to-do sheet, and the few columns the
// time log writes.
struct TimeLogConfig {
    std::string_view sheet_name;
    std::uint32_t data_start_row; // the header row of a created workbook is the row before it
    TimeLogColumns col_indices;
};

inline constexpr TimeLogConfig CONFIG{
    update_formula::TODO_SHEET.sheet_name,
    static_cast<std::uint32_t>(update_formula::TODO_SHEET.data_start_row),
    {}};

// The search for a free row stops here: this row is read but never taken.
inline constexpr auto kRowSearchLimit =
    static_cast<std::uint32_t>(update_formula::TODO_SHEET.row_search_limit);

enum class WriteOutcome {
    Saved, // the row is in the workbook: drop it from the buffer and the pending file
    Kept,  // not written: keep it for the next pass (the pane was told why)
};

// What the pane has already been told about rows that could not be written. A row that keeps
// failing for the same cause at every pass is reported in full once; later passes stay quiet
// until the cause changes or the row is saved. Owned by the caller for the whole run.
class WriteHistory {
public:
    // How many times the row was tried and kept.
    int failures(const TimeLogRow& row) const;
    bool failed_before(const TimeLogRow& row) const { return failures(row) > 0; }

private:
    friend WriteOutcome save_and_process_excel(const TimeLogRow&, const std::filesystem::path&,
                                               const Output&, WriteHistory&);
    struct Entry {
        int failures = 0;
        std::string cause; // the pane text last shown for it
    };
    std::map<std::string, Entry> entries_;
};

// Appends one row to the sheet "daily-bot" of the workbook at file_path (created with its
// titles when missing; its folder created when missing); reports through `output`. The row goes
// into the first row whose cells A, B, F, G and L are all empty. A row the sheet already holds
// (same name, day, start and duration) is not written again and counts as Saved, so that a row
// still pending after a crash is never doubled. The load-modify-save holds the workbook's rewrite
// lock (core/file_lock.h); another writer holding it past the wait, or a lock that cannot be taken
// at all (the pane names the lock file and the system's reason), keeps the row.
WriteOutcome save_and_process_excel(const TimeLogRow& task_data,
                                    const std::filesystem::path& file_path, const Output& output);
// The same, remembering failures in `history` so that a row kept at every pass for the same
// cause does not repeat its report, and numbering the attempts across passes.
WriteOutcome save_and_process_excel(const TimeLogRow& task_data,
                                    const std::filesystem::path& file_path, const Output& output,
                                    WriteHistory& history);

// Not ported (it would end every spreadsheet process): returns false and says so.
bool force_close_excel(const Output& output);

// The duration text as the G cell holds it: "," read as ".", a number when it reads as a finite
// one, nothing when empty, else the text itself.
using DurationCell = std::variant<std::monostate, double, std::string>;
DurationCell duration_cell(std::string_view text);

} // namespace tasks
