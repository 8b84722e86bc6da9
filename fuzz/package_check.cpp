// The report's last check on any bytes: it ends, leaks nothing, and a package it accepts reads
// whole with libzip too (every part a report needs, its size and checksum right).
#include "support.h"

#include "brelvix/package_check.h"

#include <zip.h>

#include <string>
#include <vector>

namespace {

void read_whole(zip_t* zip, const char* part)
{
    zip_stat_t st;
    if (zip_stat(zip, part, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || st.size == 0)
        fuzz::fail(std::string("accepted without a part: ") + part);
    zip_file_t* f = zip_fopen(zip, part, 0);
    if (!f)
        fuzz::fail(std::string("accepted a part libzip does not open: ") + part);
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    zip_int64_t got;
    while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0)
        total += static_cast<zip_uint64_t>(got);
    const bool closed = zip_fclose(f) == 0;
    if (got < 0 || !closed || total != st.size)
        fuzz::fail(std::string("accepted a part libzip does not read whole: ") + part);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::write_file("package.xlsx", fuzz::as_text(data, size));
    if (!brelvix::package_is_complete(file, 1))
        return 0;
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        fuzz::fail("accepted a package libzip does not open");
    for (const char* part :
         {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
          "xl/styles.xml", "xl/worksheets/sheet1.xml"})
        read_whole(zip, part);
    zip_discard(zip);
    return 0;
}
