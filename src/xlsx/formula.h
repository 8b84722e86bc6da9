#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Moves the relative references of a formula by the given rows and columns, as a spreadsheet
// does when it copies a shared formula from its anchor cell: A1 -> B3 for (+2, +1); $A$1 stays;
// text literals, quoted sheet names, function names and table references are left alone.
std::string translate_formula(std::string_view formula, long row_delta, long column_delta);

} // namespace xlsx
