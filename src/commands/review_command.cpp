/*
 * Asks the main window for a file, hands its path to the services and turns the outcome, a thrown
 * failure included, into the reply text.
 */
#include "commands/commands.h"

#include "core/logging.h"
#include "operations/dialogs.h"

#include <exception>

namespace commands {

std::string Commands::run_brel_vix()
{
    if (parent_window_ == nullptr) {
        // Without the window there is nobody to ask: the same as a cancel.
        core::logging::warning("The review was asked for before the main window was set");
        return "No file selected.";
    }
    const std::optional<std::filesystem::path> path =
        parent_window_->ask_fec_file(FEC_DIALOG_TITLE, {}, FEC_DIALOG_FILTER);
    // A dismissed dialog and an empty path both count as a cancel, so no empty path reaches the
    // review.
    if (!path || path->empty()) {
        return "No file selected.";
    }
    try {
        services_.analyser_fec(path->string());
    } catch (const std::exception& error) {
        return std::string("Error while analyzing the file: ") + error.what();
    }
    return "FEC file analysis completed, report generated.";
}

} // namespace commands
