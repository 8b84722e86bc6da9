#pragma once

// The round trip both workbook targets run: a workbook that loads is read whole, its first rows
// are moved as a sort moves them (comments, note shapes and links following), it is given a row
// of new values of every kind, saved with every sheet rewritten and read again; any value, kind
// or number format that differs stops the run, and so does any exception from the workbook layer
// other than its own xlsx::Error.

#include <filesystem>

namespace fuzz {

// Returns quietly when the file is not a workbook the layer accepts (an xlsx::Error on load or
// on reading a sheet); calls fail() with the sheet, cell and both values when the saved copy
// reads differently, when the copy cannot be loaded again, or when the layer throws anything but
// xlsx::Error (a refused move or save is allowed).
void check_round_trip(const std::filesystem::path& workbook);

} // namespace fuzz
