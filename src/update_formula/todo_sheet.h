#pragma once

// The to-do workbook as every module that reads or writes it knows it: the to-do processor,
// the planned-task operation and the time log.
namespace update_formula {

struct TodoSheet {
    const char* workbook;   // relative to the working folder
    const char* sheet_name; // the one sheet of tasks, which is also the time log
    int data_start_row;     // the first task row; a created workbook's titles are the row above
    int row_search_limit;   // the searches for a free row read this row but never take it
};

inline constexpr TodoSheet TODO_SHEET{"todofiles/to-do-list.xlsx", "daily-bot", 6, 15000};

} // namespace update_formula
