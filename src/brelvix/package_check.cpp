#include "brelvix/package_check.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

namespace brelvix {

namespace {

// The parts every report holds, and one sheet part per sheet.
std::vector<std::string> required_parts(size_t sheets)
{
    std::vector<std::string> parts = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
    for (size_t k = 1; k <= sheets; ++k)
        parts.push_back("xl/worksheets/sheet" + std::to_string(k) + ".xml");
    return parts;
}

// Whether the part's stored bytes read whole into its size and checksum: the
// deflated ones inflated with ISA-L (several times zlib's speed on a
// ledger's hundreds of megabytes), the stored ones as they are.
bool part_reads_whole(zip_t* zip, zip_uint64_t index)
{
    zip_stat_t st;
    if (zip_stat_index(zip, index, 0, &st) != 0 || (st.valid & ZIP_STAT_CRC) == 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0 || (st.valid & ZIP_STAT_COMP_METHOD) == 0 ||
        (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE))
        return false;
    zip_file_t* f = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
    if (f == nullptr)
        return false;
    const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP_NO_HDR;
    std::vector<unsigned char> in(size_t{1} << 16);
    std::vector<unsigned char> out(size_t{1} << 18);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool ok = true;
    zip_int64_t got;
    while (ok && (got = zip_fread(f, in.data(), in.size())) > 0) {
        if (!deflated) {
            crc = crc32_gzip_refl(crc, in.data(), static_cast<std::uint64_t>(got));
            size += static_cast<std::uint64_t>(got);
            continue;
        }
        state->next_in = in.data();
        state->avail_in = static_cast<std::uint32_t>(got);
        // Bytes after the end of the stream stay where they are (the
        // inflater takes no more); a part longer than its stream is damaged.
        while (ok && state->block_state != ISAL_BLOCK_FINISH &&
               (state->avail_in > 0 || state->avail_out == 0)) {
            state->next_out = out.data();
            state->avail_out = static_cast<std::uint32_t>(out.size());
            ok = isal_inflate(state.get()) == ISAL_DECOMP_OK;
            size += out.size() - state->avail_out;
        }
        ok = ok && state->avail_in == 0;
    }
    // Closed whatever happened before.
    const bool closed = zip_fclose(f) == 0;
    ok = ok && got == 0 && closed;
    if (deflated) {
        // The inflater reads up to eight bytes ahead into its bit buffer and keeps
        // those it did not need: a whole byte left there lies after the stream.
        ok = ok && state->block_state == ISAL_BLOCK_FINISH && state->read_in_length < 8;
        crc = state->crc;
    }
    return ok && size == st.size && crc == st.crc;
}

} // namespace

bool package_is_complete(const std::filesystem::path& file, size_t sheets)
{
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr)
        return false;
    bool complete = true;
    for (const std::string& part : required_parts(sheets)) {
        zip_stat_t st;
        if (zip_stat(zip, part.c_str(), 0, &st) != 0 || st.size == 0)
            complete = false;
    }
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t k = 0; complete && k < entries; ++k)
        complete = part_reads_whole(zip, static_cast<zip_uint64_t>(k));
    zip_discard(zip);
    return complete;
}

} // namespace brelvix
