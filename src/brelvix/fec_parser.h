#pragma once

// FEC bytes into the entry table (internal to brelvix).

#include "brelvix/fec_reader.h"
#include "brelvix/fec_table.h"

// Turning the bytes of an FEC file into the entry table (internal to brelvix).
namespace brelvix::detail {

// Reads the header and every entry line into t; fails with the cause.
void parse_fec(FileReader& file, FecTable& t);

// Sums per (CompteNum, CompteLib) and per (CompteNum, CompteLib, CompAuxLib),
// in one pass over the entries, then puts the groups in their order.
void build_groups(FecTable& t);

} // namespace brelvix::detail
