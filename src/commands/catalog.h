#pragma once

// What the command palette lists: every command of the tables, sorted.

#include "commands/command_tables.h"

#include <array>
#include <string>
#include <vector>

namespace commands {

// What the command palette offers: the commands of both tables, each list
// sorted by name in plain character order, and the special texts in their
// fixed order.
struct CommandCatalog {
    struct NoArg {
        std::string name;
        std::string desc;
        bool operator==(const NoArg&) const = default;
    };
    struct WithArg {
        std::string name;
        std::string desc; // the reply when the argument is missing
        std::string placeholder;
        bool operator==(const WithArg&) const = default;
    };
    std::vector<NoArg> no_arg;
    std::vector<WithArg> with_arg;
    std::vector<std::string> special;
    bool operator==(const CommandCatalog&) const = default;
};

inline constexpr std::array<const char*, 13> SPECIAL_COMMANDS = {"help",
                                                                 "?",
                                                                 "commands",
                                                                 "search file <folder> <file_name>",
                                                                 "list <folder>",
                                                                 "start task <name>",
                                                                 "end task",
                                                                 "brelvix",
                                                                 "modele",
                                                                 "modele da",
                                                                 "note de synthèse",
                                                                 "portefeuille",
                                                                 "to do"};

// The catalogue of the given tables.
CommandCatalog make_commands_catalog(const CommandMaps& maps);

// The palette's text for a command with an argument.
std::string placeholder_for(std::string_view key);

} // namespace commands
