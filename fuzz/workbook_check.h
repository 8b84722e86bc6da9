#pragma once

// The round trip both workbook targets run: a workbook that loads is read whole, given a row of
// new values of every kind, saved with every sheet rewritten and read again; any value, kind or
// number format that differs stops the run.

#include <filesystem>

namespace fuzz {

// Returns quietly when the file is not a workbook the layer accepts (an xlsx::Error on load or
// on reading a sheet); calls fail() with the sheet, cell and both values when the saved copy
// reads differently, or when the copy cannot be saved or loaded again.
void check_round_trip(const std::filesystem::path& workbook);

} // namespace fuzz
