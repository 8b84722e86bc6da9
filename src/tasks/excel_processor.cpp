/*
 * Saves one workbook and closes it whether or not the save worked. The constructor takes the
 * workbook over; process_file creates the folder, saves, destroys the workbook and only then
 * throws, so a failed save closes it as well.
 */
#include "tasks/excel_processor.h"

#include "core/logging.h"

namespace tasks {

namespace fs = std::filesystem;
namespace logging = core::logging;

// `config` is kept as a reference, so the caller's object must outlive this one.
ExcelProcessor::ExcelProcessor(const TimeLogConfig& config_, xlsx::Workbook workbook_,
                               fs::path file_path_)
    : config(config_), workbook(std::move(workbook_)), file_path(std::move(file_path_))
{
    logging::info("ExcelProcessor initialized for " + file_path.string());
}

void ExcelProcessor::process_file()
{
    logging::info("Processing file: " + file_path.string() + "...");
    std::optional<std::string> failure;
    std::string reason;
    try {
        const fs::path folder = file_path.parent_path();
        // A bare file name has an empty parent path and needs no folder.
        if (!folder.empty() && !fs::exists(folder)) {
            fs::create_directories(folder);
            logging::info("Created directory: " + folder.string());
        }
        // Empty after an earlier call, so a second one ends in SaveError.
        if (!workbook)
            throw std::runtime_error("no workbook to save");
        workbook->save(file_path);
        logging::info("Workbook saved successfully to " + file_path.string());
    } catch (const std::exception& e) {
        // Copied, because the exception is gone once the handler ends.
        failure = e.what();
        if (const auto* refused = dynamic_cast<const xlsx::Error*>(&e))
            reason = refused->reason();
        logging::error("Error saving workbook " + file_path.string() + ": " + *failure);
    }
    if (workbook) {
        workbook.reset();
        logging::info("Workbook closed: " + file_path.filename().string());
    }
    if (failure)
        throw SaveError("Failed to save workbook " + file_path.string() + ": " + *failure, reason);
}

} // namespace tasks
