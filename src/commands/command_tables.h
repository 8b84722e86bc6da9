#pragma once

// The command tables: each typed command and the operation it runs.

#include <string>
#include <string_view>
#include <vector>

namespace operations {
class Dialogs;
}

namespace commands {

class Services;

// The operation a row of the command tables ends in.
enum class Operation {
    launch,
    open_website,
    open_website_edge,
    open_folder,
    open_file,
    open_da_folder,
    open_reporting,
    open_tva,
    list_json_files,
    list_json_folders,
    editer_balances,
    open_mail,
    open_service_with_prompt,
    new_planned_task,
};

// A command typed as a whole line: its key, the description the help text
// and the palette show, and the operation with its fixed argument (unused by
// the operations that take none).
struct Command {
    std::string_view key;
    std::string_view description;
    Operation operation;
    std::string_view argument;
};

// A command typed as a key followed by an argument: the reply when the
// argument is missing, and the operation that receives it (the prompt rows
// also name their service, which is their key).
struct ArgCommand {
    std::string_view key;
    std::string_view error_text;
    Operation operation;
};

// The two tables, in their order: command_map (63 rows) and
// command_arg_map (16 rows, no key beginning another).
struct CommandMaps {
    std::vector<Command> command_map;
    std::vector<ArgCommand> command_arg_map;

    const Command* find(std::string_view lower_line) const;
    // The first row whose key begins the line; no word end is required.
    const ArgCommand* find_prefix(std::string_view lower_line) const;
};

CommandMaps build_command_maps();

// Runs a row of each table. parent_window is handed to the planned task.
std::string run_command(const Command& row, Services& services, operations::Dialogs* parent_window);
std::string run_arg_command(const ArgCommand& row, const std::string& arg, Services& services,
                            operations::Dialogs* parent_window);

// The text of "help": every row of command_map with its description.
std::string help_text(const CommandMaps& maps);

} // namespace commands
