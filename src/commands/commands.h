#pragma once

// The command interpreter: one typed line in, one reply text out.

#include "commands/catalog.h"
#include "commands/command_messages.h"
#include "commands/command_tables.h"
#include "commands/services.h"
#include "commands/task.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace core {
class Clock;
class Environment;
class Random;
} // namespace core

// The command interpreter: one typed line becomes one display text.
namespace commands {

// The review command's file dialog.
inline constexpr const char* FEC_DIALOG_TITLE = "Select FEC file";
// "All files" is "*" so that files without an extension are listed too.
inline constexpr const char* FEC_DIALOG_FILTER = "FEC file (*.txt *.csv);;All files (*)";

// The interpreter's state for the whole run: the running typed task, the
// window that owns its dialogs and the message catalogue. GUI thread only.
class Commands {
public:
    Commands(Services& services, const std::filesystem::path& program_dir, const core::Clock& clock,
             core::Random& random, const core::Environment& environment,
             std::ostream& out = std::cout);

    // The reply to one typed line. Errors raised by an operation are not
    // caught: they reach the caller.
    std::string process_command(std::string_view user_input);

    // The dialogs of the main window: the priority of a planned task and the
    // FEC file of a review are asked through them. Any value, none included.
    void set_parent_window(operations::Dialogs* window) { parent_window_ = window; }
    operations::Dialogs* PARENT_WINDOW() const { return parent_window_; }

    // The command palette's catalogue, built afresh.
    CommandCatalog get_commands_catalog() const;

    // Reads the message catalogue again in the language KA_LANG now names.
    void reload_command_messages() { messages_.reload_command_messages(); }
    const core::Json* get_command_msg(std::string_view key) const
    {
        return messages_.get_command_msg(key);
    }
    const CommandMessages& messages() const { return messages_; }

    // A greeting for the time of day followed by one of the jokes.
    std::string get_random_greeting();

    // Asks for an FEC file and reviews it.
    std::string run_brel_vix();

    // The running typed task, or nullptr.
    const tasks::Task* current_task() const { return typed_task_.current_task(); }

private:
    std::string unrecognized_reply();

    Services& services_;
    core::Random& random_;
    CommandMessages messages_;
    TypedTaskTimer typed_task_;
    operations::Dialogs* parent_window_ = nullptr;
};

// The text after the first word of user_input (white-space runs split it,
// at most expected_words parts, the last one keeping its inner and trailing
// white space); the second part when there are at least expected_words
// parts, else none.
std::optional<std::string> extract_argument(std::string_view user_input, int expected_words = 2);

} // namespace commands
