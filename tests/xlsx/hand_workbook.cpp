/*
 * Writes a real workbook with libxlsxwriter, closes it so that the file is on disk, then reopens
 * it as a zip archive and puts the given parts in.
 */
#include "hand_workbook.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <gtest/gtest.h>

namespace xlsx::test {

namespace fs = std::filesystem;

fs::path workbook_with_parts(const fs::path& path, const std::map<std::string, std::string>& parts)
{
    lxw_workbook* book = workbook_new(path.c_str());
    worksheet_write_string(workbook_add_worksheet(book, "S"), 0, 0, "x", nullptr);
    worksheet_write_number(workbook_add_worksheet(book, "T"), 0, 0, 1, nullptr);
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), 0, &err);
    EXPECT_NE(z, nullptr);
    if (!z)
        return path;
    for (const auto& [name, text] : parts) {
        // The 0 leaves the buffer with the caller. libzip reads it as late as zip_close, so the
        // texts in `parts` must live until then.
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        // ZIP_FL_OVERWRITE replaces an entry of this name, or adds one when there is none.
        EXPECT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0) << name;
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

} // namespace xlsx::test
