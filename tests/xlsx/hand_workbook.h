#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace xlsx::test {

// A workbook made by libxlsxwriter with two sheets, "S" (text "x" in A1) and "T" (the number 1
// in A1), whose parts named in `parts` (such as "xl/worksheets/sheet1.xml" for "S") are then
// replaced by the texts given: hand-written XML for forms generators seldom write.
std::filesystem::path workbook_with_parts(const std::filesystem::path& path,
                                          const std::map<std::string, std::string>& parts);

} // namespace xlsx::test
