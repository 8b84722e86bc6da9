#pragma once

// The planned-task operation ("plan"): appends a task to the to-do workbook.

#include <chrono>
#include <optional>
#include <string>

namespace update_formula {
struct Config;
}
namespace xlsx {
class Worksheet;
}

namespace operations {

// The priority dialog of a planned task.
inline constexpr const char* PRIORITY_TITLE = "Priorité de la tâche";
inline constexpr const char* PRIORITY_PROMPT = "Entrez le niveau de priorité (1, 2 ou 3) :";

// A workbook another program holds is tried once more after this pause, or what is left of the
// command's one bound for all its waits for other writers (core::kRewriteLockWait) when that is
// less.
inline constexpr std::chrono::milliseconds LOCKED_WORKBOOK_RETRY{5000};
inline constexpr int MAX_ATTEMPTS = 2;

// The row a planned task goes to: the first from the first data row down,
// below the to-do sheet's row search limit (update_formula/todo_sheet.h), whose processed columns
// (A to L) all hold no value at all; a row filled only beyond column A is not free, and a cell
// holding blanks counts as filled. None when every row is taken.
std::optional<int> find_free_row(const xlsx::Worksheet& sheet,
                                 const update_formula::Config& config);

} // namespace operations
