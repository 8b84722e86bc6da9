/*
 * Reads the reply file and narrows it to the "command" section of one language, which
 * get_command_msg then searches. The constructor does the first load through
 * reload_command_messages; a later call repeats both steps. The chosen section is emptied before
 * the file's levels are checked one by one, so an early return leaves no replies from the previous
 * language behind.
 */
#include "commands/command_messages.h"

#include "core/environment.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands {

CommandMessages::CommandMessages(std::filesystem::path program_dir,
                                 const core::Environment& environment)
    : messages_file_(program_dir / "json" / COMMAND_MESSAGES_FILE), environment_(environment)
{
    reload_command_messages();
}

void CommandMessages::_load_all_command_messages()
{
    try {
        all_messages_ = core::load_json_file(messages_file_);
    } catch (const core::JsonFileError&) {
        // A missing catalogue is an ordinary installation: the built-in texts answer.
        all_messages_ = core::Json::object();
    }
}

void CommandMessages::reload_command_messages()
{
    _load_all_command_messages();

    // Only the exact codes count once lower-cased: "FR" selects French, while "fr_FR" or an unset
    // variable falls back to English.
    std::string lang = core::ascii_lower(environment_.get("KA_LANG").value_or(""));
    if (lang != "en" && lang != "fr") {
        lang = "en";
    }

    command_messages_ = core::Json::object();
    // A section of another shape would make every look-up fail; the file is
    // then treated as unreadable so the built-in texts stay in force.
    if (!all_messages_.is_object()) {
        core::logging::warning(messages_file_.string() + ": the top level is not an object");
        return;
    }
    const auto language = all_messages_.find(lang);
    // An absent section is passed over in silence, unlike one of the wrong shape, which is logged.
    if (language == all_messages_.end()) {
        return;
    }
    if (!language->is_object()) {
        core::logging::warning(messages_file_.string() + ": section '" + lang +
                               "' is not an object");
        return;
    }
    const auto command = language->find("command");
    if (command == language->end()) {
        return;
    }
    if (!command->is_object()) {
        core::logging::warning(messages_file_.string() + ": section '" + lang +
                               ".command' is not an object");
        return;
    }
    command_messages_ = *command;
}

const core::Json* CommandMessages::get_command_msg(std::string_view key) const
{
    const auto entry = command_messages_.find(std::string(key));
    // The pointer leads into command_messages_, so the next reload invalidates it.
    return entry == command_messages_.end() ? nullptr : &*entry;
}

} // namespace commands
