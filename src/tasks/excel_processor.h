#pragma once

#include "tasks/time_log_writer.h"
#include "xlsx/workbook.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace tasks {

// A failed save of the time log, carrying the cause's text.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The time log's saving class, not the to-do processor of update_formula/excel_processor.h
// that shares its name: saves one open workbook where it belongs, creating the folder when
// missing, and lets go of the workbook whatever happens. One instance serves one save.
class ExcelProcessor {
public:
    ExcelProcessor(const TimeLogConfig& config, xlsx::Workbook workbook,
                   std::filesystem::path file_path);
    // Throws SaveError ("Failed to save workbook PATH: CAUSE").
    void process_file();

    const TimeLogConfig& config;
    std::optional<xlsx::Workbook> workbook;
    std::filesystem::path file_path;
};

} // namespace tasks
