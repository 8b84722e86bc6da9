#pragma once

#include "tasks/time_log_writer.h"
#include "xlsx/workbook.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tasks {

// A failed save of the time log, carrying the cause's text.
class SaveError : public std::runtime_error {
public:
    explicit SaveError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason))
    {
    }
    // What the user can change about it, when known (xlsx::Error::reason); empty otherwise.
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// The time log's saving class, not the to-do processor of update_formula/excel_processor.h
// that shares its name: saves one open workbook where it belongs, creating the folder when
// missing, and lets go of the workbook whatever happens. One instance serves one save.
class ExcelProcessor {
public:
    ExcelProcessor(const TimeLogConfig& config, xlsx::Workbook workbook,
                   std::filesystem::path file_path);
    // Throws SaveError ("Failed to save workbook PATH: CAUSE"), with the reason of a refusal the
    // user can mend.
    void process_file();

    const TimeLogConfig& config;
    std::optional<xlsx::Workbook> workbook;
    std::filesystem::path file_path;
};

} // namespace tasks
