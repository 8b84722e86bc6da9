/*
 * Answers one typed line by trying its meanings in a fixed order and stopping at the first that
 * fits: client name, alias, whole-line command, key with argument, typed task, and last the reply
 * for an unknown line. Command matching uses a lower-cased copy, while typed names and arguments
 * are cut from the trimmed original, so their case survives. The work itself goes to Services, to
 * the typed task timer or to the table functions. Replies to unknown lines come from the message
 * catalogue, with built-in ones behind it.
 */
#include "commands/commands.h"

#include "commands/jokes.h"
#include "commands/words.h"
#include "core/clock.h"
#include "core/random.h"
#include "core/text.h"
#include "operations/keyword_index.h"

#include <array>
#include <vector>

namespace commands {

namespace {

enum class AliasAction { Review, OpenFolder, OpenFile, Help, Greeting };

struct AliasGroup {
    std::vector<std::string_view> forms;
    AliasAction action;
    std::string_view name; // the folder or file opened
};

// Tried in this order, each form against the whole lower-cased line.
const std::array<AliasGroup, 12> kAliasGroups = {{
    {{"brelvix", "brel vix", "analyser fec", "analyse fec"}, AliasAction::Review, ""},
    {{"modele", "modèle", "modeles", "modèles"}, AliasAction::OpenFolder, "modele"},
    {{"modele da", "modèle da", "modeles da", "modèles da", "da modele", "da modèle"},
     AliasAction::OpenFolder,
     "modele da"},
    {{"note de synthèse", "note de synthese", "note synthèse", "note synthese", "synthèse note",
      "synthese note", "note-synthèse", "note-synthese", "synthèse", "synthese"},
     AliasAction::OpenFile,
     "note synthese"},
    {{"code", "codes", "acces", "accès"}, AliasAction::OpenFile, "codes"},
    {{"agent", "korvani", "korvani agent"}, AliasAction::OpenFolder, "agent"},
    {{"suivi mail", "suivi mails", "mails", "suivis mail"}, AliasAction::OpenFile, "suivi mails"},
    {{"portefeuille", "pf", "portefolio", "portef"}, AliasAction::OpenFile, "portefeuille"},
    {{"to do", "todo", "tdl", "todolist", "to do list", "todo list"},
     AliasAction::OpenFile,
     "to do"},
    {{"tdl korvani", "tdl korva", "to do korvani", "to do korva"},
     AliasAction::OpenFile,
     "to do korvani"},
    {{"help", "?", "commands"}, AliasAction::Help, ""},
    {{"hello", "hi", "hey", "yo", "howdy"}, AliasAction::Greeting, ""},
}};

// The comparison is exact, so "modele" and "modele da" cannot shadow each other. The pointer leads
// into a constant table and stays valid.
const AliasGroup* find_alias_group(std::string_view lower_cmd)
{
    for (const AliasGroup& group : kAliasGroups) {
        for (std::string_view form : group.forms) {
            if (form == lower_cmd) {
                return &group;
            }
        }
    }
    return nullptr;
}

// A catalogue entry as text: texts as they stand, other values in JSON.
std::string entry_text(const core::Json& value)
{
    // dump would put quotation marks round a text, so texts are taken out directly; a number such
    // as 42 becomes "42".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

std::optional<std::string> extract_argument(std::string_view user_input, int expected_words)
{
    // A negative count would become a huge one in the cast to size_t below.
    if (expected_words < 1) {
        return std::nullopt;
    }
    const std::vector<std::string_view> parts =
        split_words(user_input, static_cast<std::size_t>(expected_words));
    // The second test matters when expected_words is 1: one part is enough for the first test, but
    // parts[1] does not exist.
    if (parts.size() < static_cast<std::size_t>(expected_words) || parts.size() < 2) {
        return std::nullopt;
    }
    return std::string(parts[1]);
}

// services, random and environment are held by reference and must outlive this object. Building
// messages_ already reads the reply file.
Commands::Commands(Services& services, const std::filesystem::path& program_dir,
                   const core::Clock& clock, core::Random& random,
                   const core::Environment& environment, std::ostream& out)
    : services_(services), random_(random), messages_(program_dir, environment),
      typed_task_(clock, out)
{
}

std::string Commands::process_command(std::string_view user_input)
{
    const std::string command_line = core::trim_unicode(user_input);
    if (command_line.empty()) {
        return services_.get_error_response("Please enter a command");
    }

    // A client's name wins over every command, and reaches the folder
    // opener as typed.
    if (services_.KEYWORD_INDEX().contains(operations::_normalize_text(command_line))) {
        return services_.open_da_folder(command_line);
    }

    const std::string lower_cmd = core::unicode_lower(command_line);
    // find and find_prefix return pointers into maps, so it has to live until the reply is made.
    const CommandMaps maps = build_command_maps();

    // Aliases go before the tables because "da modele" also begins with the key "da", which would
    // call open_da_folder with "modele" instead.
    if (const AliasGroup* group = find_alias_group(lower_cmd)) {
        switch (group->action) {
        case AliasAction::Review:
            return run_brel_vix();
        case AliasAction::OpenFolder:
            return services_.open_folder(std::string(group->name));
        case AliasAction::OpenFile:
            return services_.open_file(std::string(group->name));
        case AliasAction::Help:
            return help_text(maps);
        case AliasAction::Greeting:
            return get_random_greeting();
        }
    }

    if (const Command* row = maps.find(lower_cmd)) {
        return run_command(*row, services_, parent_window_);
    }

    if (const ArgCommand* row = maps.find_prefix(lower_cmd)) {
        const std::optional<std::string> arg = extract_argument(command_line);
        if (!arg) {
            return services_.get_error_response(std::string(row->error_text));
        }
        return run_arg_command(*row, *arg, services_, parent_window_);
    }

    // The name is the third part and may hold spaces: "start task Audit Martin" starts "Audit
    // Martin".
    if (lower_cmd.starts_with("start task")) {
        const std::vector<std::string_view> parts = split_words(command_line, 3);
        if (parts.size() < 3) {
            return services_.get_error_response("Please specify the task name after 'start task'");
        }
        return typed_task_.start(std::string(parts[2]));
    }

    // Text after the two words is ignored.
    if (lower_cmd.starts_with("end task")) {
        return typed_task_.end();
    }

    return unrecognized_reply();
}

std::string Commands::unrecognized_reply()
{
    std::vector<std::string> replies;
    if (const core::Json* entry = get_command_msg("unrecognized_responses");
        entry && entry->is_array()) {
        for (const core::Json& reply : *entry) {
            replies.push_back(entry_text(reply));
        }
    }
    // The draw needs at least one reply; a missing entry, one that is no list and an empty list
    // all end here.
    if (replies.empty()) {
        replies.emplace_back("Command not recognized.");
    }
    std::string hint = "\n\nTry 'help'.";
    // A null or empty hint keeps the built-in one. The empty string has its own test because
    // empty() is true for null and for empty lists and objects, but not for a text.
    if (const core::Json* entry = get_command_msg("help_hint");
        entry && !entry->is_null() && !entry->empty() &&
        !(entry->is_string() && entry->get_ref<const std::string&>().empty())) {
        hint = entry_text(*entry);
    }
    return random_.choice(replies) + hint;
}

CommandCatalog Commands::get_commands_catalog() const
{
    return make_commands_catalog(build_command_maps());
}

std::string Commands::get_random_greeting()
{
    // One greeting for the drawn joke: the same answers, each as likely,
    // as drawing among a greeting for every joke.
    const std::string_view joke = JOKES[random_.index(JOKES.size())];
    // The joke brings its own separator, so nothing goes between.
    return services_.get_greeting() + std::string(joke);
}

} // namespace commands
