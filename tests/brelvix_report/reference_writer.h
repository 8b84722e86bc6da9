#pragma once

#include "brelvix/excel_exporter.h"

#include <filesystem>

namespace brelvix_report_test {

// Writes the workbook into an .xlsx file at `file` through libxlsxwriter
// (constant-memory mode, its temporary files beside the file), every cell with
// its value and style, widths and sheet order as the program's writer takes
// them. Throws brelvix::Error.
void write_with_libxlsxwriter(const brelvix::ReportWorkbook& workbook,
                              const std::filesystem::path& file);

} // namespace brelvix_report_test
