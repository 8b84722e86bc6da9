// A workbook file as it comes: any bytes, read, saved and read again.
#include "support.h"
#include "workbook_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::check_round_trip(fuzz::write_file("book.xlsx", fuzz::as_text(data, size)));
    return 0;
}
