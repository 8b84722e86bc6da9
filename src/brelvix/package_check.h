#pragma once

// The check of a finished report file before it may replace anything.

#include <cstddef>
#include <filesystem>

namespace brelvix {

// Whether the package at `file` opens and holds every part a report needs
// ([Content_Types].xml, the relationships, xl/workbook.xml, xl/styles.xml and
// `sheets` worksheets), none empty, and every part reads whole: its data
// inflates to its recorded size with its recorded checksum. False for any
// failure.
bool package_is_complete(const std::filesystem::path& file, size_t sheets);

} // namespace brelvix
