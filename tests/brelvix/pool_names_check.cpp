// Compiled by the pool-name checks of tests/brelvix/CMakeLists.txt, never
// linked: FecTable::pool takes the interned columns, and naming one of the two
// text lists (which an index into its six pools would overrun) must not compile.

#include "brelvix/fec_table.h"

const brelvix::StringPool& interned(const brelvix::FecTable& df)
{
    return df.pool(brelvix::Pool::CompAuxLib); // the last interned column
}

#ifdef KA_NAME_A_TEXT_LIST
const brelvix::StringPool& text_list(const brelvix::FecTable& df)
{
    return df.pool(brelvix::Pool::PieceRef); // the first text list
}
#endif
