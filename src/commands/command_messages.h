#pragma once

// The interpreter's own reply texts (json/commands_messages.json).

#include "core/json_file.h"

#include <filesystem>
#include <string_view>

namespace core {
class Environment;
}

namespace commands {

inline constexpr const char* COMMAND_MESSAGES_FILE = "commands_messages.json";

// The replies of the interpreter in the language KA_LANG names ("en" or
// "fr"; English for anything else): json/commands_messages.json beside the
// program, {"en": {"command": {...}}, "fr": {"command": {...}}}. A missing or
// broken file, or a missing section, gives an empty catalogue, and the
// interpreter's built-in texts answer.
class CommandMessages {
public:
    CommandMessages(std::filesystem::path program_dir, const core::Environment& environment);

    // Reads the file again and chooses the language section anew.
    void reload_command_messages();

    // The entry under key in the chosen section; nullptr when absent.
    const core::Json* get_command_msg(std::string_view key) const;

    const std::filesystem::path& messages_file() const { return messages_file_; }
    // The whole file as parsed (an empty object when it could not be read).
    const core::Json& ALL_MESSAGES() const { return all_messages_; }
    // The "command" section of the chosen language (always an object).
    const core::Json& COMMAND_MESSAGES() const { return command_messages_; }

private:
    void _load_all_command_messages();

    std::filesystem::path messages_file_;
    const core::Environment& environment_;
    core::Json all_messages_ = core::Json::object();
    core::Json command_messages_ = core::Json::object();
};

} // namespace commands
