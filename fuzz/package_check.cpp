// The report's last check on any bytes: it ends, leaks nothing, and a package it accepts reads
// whole with libzip too (every part a report needs, its size and checksum right), each deflated
// part's stored bytes one whole stream by zlib's count, nothing after it.
#include "support.h"

#include "brelvix/package_check.h"

#include <zip.h>
#include <zlib.h>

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

// Whether the part's stored bytes are one raw deflate stream and nothing more.
void one_whole_stream(zip_t* zip, zip_uint64_t index)
{
    zip_stat_t st;
    if (zip_stat_index(zip, index, 0, &st) != 0 || (st.valid & ZIP_STAT_COMP_METHOD) == 0 ||
        st.comp_method != ZIP_CM_DEFLATE)
        return;
    zip_file_t* f = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
    if (!f)
        fuzz::fail(std::string("accepted a part libzip does not open: ") + st.name);
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    z_stream z{};
    inflateInit2(&z, -15);
    int result = Z_OK;
    bool after_end = false;
    zip_int64_t got;
    while ((got = zip_fread(f, in.data(), in.size())) > 0) {
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        while (z.avail_in > 0 && result == Z_OK) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = inflate(&z, Z_NO_FLUSH);
        }
        after_end = after_end || z.avail_in > 0;
    }
    inflateEnd(&z);
    zip_fclose(f);
    if (result != Z_STREAM_END || after_end)
        fuzz::fail(std::string("accepted a part that is not one whole deflate stream: ") + st.name);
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
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t k = 0; k < entries; ++k)
        one_whole_stream(zip, static_cast<zip_uint64_t>(k));
    zip_discard(zip);
    return 0;
}
