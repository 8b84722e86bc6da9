/*
 * Holds the two fixed command tables, looks typed lines up in them and carries out the row that is
 * found. A caller builds the maps, tries find for a whole-line command and then find_prefix for a
 * key with an argument, and hands the row to run_command or run_arg_command. Both use
 * run_with_name, which turns the Operation value into one call on Services and returns its reply;
 * prompt rows branch off earlier because they need two strings. help_text is made from the same
 * whole-line rows, so a new row shows up there without further work.
 */
#include "commands/command_tables.h"

#include "commands/services.h"

#include <algorithm>
#include <array>

namespace commands {

namespace {

using enum Operation;

// Rows 26 and 27 name a colleague, the last twenty rows the office's
// clients (their names as the default folders.json holds them).
constexpr std::array<Command, 63> kCommandMap = {{
    {"acd", "Launches the 'acd' script", launch, "acd"},
    {"acd tt", "Launches the 'acd_tt' script", launch, "acd_tt"},
    {"ada", "Opens the 'ada' website", open_website, "ada"},
    {"agora", "Opens the 'agora' website", open_website, "agora"},
    {"bal clt", "Launches the 'balance clt' script", launch, "balance clt"},
    {"bal frns", "Launches the 'balance frns' script", launch, "balance frns"},
    {"bal gene", "Launches the 'balance gene' script", launch, "balance gene"},
    {"btc", "Opens the 'btc' website", open_website, "btc"},
    {"claude", "Without argument, opens Claude's website; with argument, sends a prompt to Claude",
     open_website, "claude"},
    {"clients", "Opens the 'clients' folder", open_folder, "clients"},
    {"code office", "Opens the 'code office' website", open_website, "code office"},
    {"controle tva", "Opens the 'VAT control' file", open_file, "controle tva"},
    {"credit mut", "Opens the 'credit mutuel' website", open_website, "credit mut"},
    {"crypto", "Opens the 'crypto' file", open_file, "crypto"},
    {"deep", "Opens the 'deepseek' website", open_website, "deep"},
    {"dir file", "Lists files (according to JSON)", list_json_files, ""},
    {"dir folder", "Lists folders (according to JSON)", list_json_folders, ""},
    {"docu", "Opens the 'docu' folder", open_folder, "docu"},
    {"down", "Opens the 'down' folder", open_folder, "down"},
    {"dscg", "Opens the 'DSCG' folder", open_folder, "dscg"},
    {"editer balances", "Runs the balance editing scripts", editer_balances, ""},
    {"fec", "Opens the 'fec' folder", open_folder, "fec"},
    {"gemini", "Without argument, opens Gemini's website; with argument, sends a prompt to Gemini",
     open_website, "gemini"},
    {"github", "Opens Github website", open_website, "github"},
    {"gpt", "Without argument, opens ChatGPT's website; with argument, sends a prompt to ChatGPT",
     open_website, "gpt"},
    {"camille", "Opens the 'camille' folder", open_folder, "camille"},
    {"maxime", "Opens Maxime website", open_website, "maxime"},
    {"impotgouv", "Opens the tax authority website", open_website, "impotgouv"},
    {"jedeclare", "Opens the 'jedeclare' website", open_website, "jedeclare"},
    {"mail", "Opens a new email in Outlook", open_mail, ""},
    {"pappers", "Opens the 'pappers' website", open_website, "pappers"},
    {"pcg", "Opens the 'PCG' file", open_website, "pcg"},
    {"pdf merge", "Opens the 'pdf merge' file", open_file, "pdf merge"},
    {"project", "Opens the 'project' folder", open_folder, "project"},
    {"outils", "Opens the 'outils' folder", open_folder, "outils"},
    {"telmoro", "Opens the 'telmoro' folder", open_folder, "telmoro"},
    {"script", "Opens the 'scripts' folder", open_folder, "scripts"},
    {"silae", "Opens 'silae' in Microsoft Edge", open_website_edge, "silae"},
    {"urssaf", "Opens the 'urssaf' website", open_website, "urssaf"},
    {"update todo", "Updating the 'to do' list", launch, "update_formula"},
    {"vba", "Opens the 'vba' folder", open_website, "vba"},
    {"vpn", "Launches the 'vpn' script", launch, "vpn"},
    {"xl", "Launches Excel", launch, "excel"},
    {"nord est", "Opens 'NORD EST' folder", open_da_folder, "NORD EST"},
    {"lefevre", "Opens 'LEFEVRE' folder", open_da_folder, "LEFEVRE"},
    {"dupre", "Opens 'DUPRE' folder", open_da_folder, "DUPRE"},
    {"saint jean", "Opens 'SAINT JEAN' folder", open_da_folder, "SAINT JEAN"},
    {"beaumont", "Opens 'BEAUMONT' folder", open_da_folder, "BEAUMONT"},
    {"mercier", "Opens 'MERCIER' folder", open_da_folder, "MERCIER"},
    {"gauthier", "Opens 'GAUTHIER' folder", open_da_folder, "GAUTHIER"},
    {"ceramique", "Opens 'CERAMIQUE' folder", open_da_folder, "CERAMIQUE"},
    {"bistrot", "Opens 'BISTROT' folder", open_da_folder, "BISTROT"},
    {"rive gauche", "Opens 'RIVE GAUCHE' folder", open_da_folder, "RIVE GAUCHE"},
    {"nguyen", "Opens 'NGUYEN' folder", open_da_folder, "NGUYEN"},
    {"omega", "Opens 'OMEGA' folder", open_da_folder, "OMEGA"},
    {"martin", "Opens 'MARTIN' folder", open_da_folder, "MARTIN"},
    {"lumiere", "Opens 'LUMIERE' folder", open_da_folder, "LUMIERE"},
    {"mont blanc", "Opens 'MONT BLANC' folder", open_da_folder, "MONT BLANC"},
    {"fleurs", "Opens 'FLEURS' folder", open_da_folder, "FLEURS"},
    {"kerjean", "Opens 'KERJEAN' folder", open_da_folder, "KERJEAN"},
    {"faure", "Opens 'FAURE' folder", open_da_folder, "FAURE"},
    {"delta", "Opens 'DELTA' folder", open_da_folder, "DELTA"},
    {"vernet", "Opens 'VERNET' folder", open_da_folder, "VERNET"},
}};

// These keys are matched against the beginning of a line and the first hit wins, so a new key must
// neither begin an existing one nor start with one: a key "p" placed ahead of "plan" and "py"
// would take their lines. Five keys (claude, deep, gemini, gpt, pappers) also stand in
// kCommandMap; trying the whole line first makes bare "gpt" open the website and "gpt hello" send
// a prompt.
constexpr std::array<ArgCommand, 16> kCommandArgMap = {{
    {"claude", "Please provide a prompt for Claude.", open_service_with_prompt},
    {"da", "You must specify the name of the folder to open", open_da_folder},
    {"deep", "Please provide a prompt for DeepSeek.", open_service_with_prompt},
    {"file", "You must specify the name of the file to open", open_file},
    {"folder", "You must specify the name of the folder to open", open_folder},
    {"gemini", "Please provide a prompt for Gemini.", open_service_with_prompt},
    {"google", "Please provide a prompt for Google.", open_service_with_prompt},
    {"gpt", "Please provide a prompt for ChatGPT.", open_service_with_prompt},
    {"mistral", "Please provide a prompt for Mistral.", open_service_with_prompt},
    {"pappers", "Please provide a prompt for Pappers.", open_service_with_prompt},
    {"perplexity", "Please provide a prompt for Perplexity.", open_service_with_prompt},
    {"plan", "You must specify the name of the task to plan", new_planned_task},
    {"py", "Veuillez spécifier le nom du script à lancer.", launch},
    {"reporting", "You must specify the name of the file to open", open_reporting},
    {"tva", "You must specify the name of the file to open", open_tva},
    {"web", "You must specify the name of the website to open.", open_website},
}};

// The operations that take one name, the fixed one of a row or the typed
// argument.
std::string run_with_name(Operation operation, const std::string& name, Services& services,
                          operations::Dialogs* parent_window)
{
    // A new Operation needs a case here, or its rows answer with an empty text. The two list
    // operations and open_mail ignore name; editer_balances passes it on, which is the empty
    // string for its table row.
    switch (operation) {
    case launch:
        return services.launch(name);
    case open_website:
        return services.open_website(name);
    case open_website_edge:
        return services.open_website_edge(name);
    case open_folder:
        return services.open_folder(name);
    case open_file:
        return services.open_file(name);
    case open_da_folder:
        return services.open_da_folder(name);
    case open_reporting:
        return services.open_reporting(name);
    case open_tva:
        return services.open_tva(name);
    case new_planned_task:
        return services.new_planned_task(name, parent_window);
    case editer_balances:
        return services.editer_balances(name);
    case list_json_files:
        return services.list_json_files();
    case list_json_folders:
        return services.list_json_folders();
    case open_mail:
        return services.open_mail();
    // A prompt also needs its service, which name cannot carry; run_arg_command handles this
    // operation before coming here, and no row of kCommandMap uses it.
    case open_service_with_prompt:
        break;
    }
    return {};
}

// Code points, as the help text pads them.
std::size_t text_width(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // UTF-8 continuation bytes have the top bits 10 and are skipped, so only the first byte of
        // each character counts: "é" is C3 A9, where C3 masks to C0 and counts, A9 masks to 80 and
        // does not, giving width 1.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

// Compares the whole line with the keys in table order. The keys are lower case, so the caller
// must pass a trimmed, lower-cased line. The result points into this object's vector and holds
// only while the maps live unchanged.
const Command* CommandMaps::find(std::string_view lower_line) const
{
    for (const Command& row : command_map) {
        if (row.key == lower_line) {
            return &row;
        }
    }
    return nullptr;
}

// Because the key may end inside a word, "dataset x" returns the "da" row just as "da x" does, and
// extract_argument then supplies "x" for both. A caller therefore has to try exact commands first.
// The pointer lives as long as one from find.
const ArgCommand* CommandMaps::find_prefix(std::string_view lower_line) const
{
    for (const ArgCommand& row : command_arg_map) {
        if (lower_line.starts_with(row.key)) {
            return &row;
        }
    }
    return nullptr;
}

// The rows are copied into new vectors on each call, but their string views go on pointing at
// string literals, which last for the whole program. A row's texts therefore outlive the maps,
// though a pointer to the row does not.
CommandMaps build_command_maps()
{
    return {{kCommandMap.begin(), kCommandMap.end()},
            {kCommandArgMap.begin(), kCommandArgMap.end()}};
}

// The fixed argument need not equal the key: "acd tt" ends in launch("acd_tt").
std::string run_command(const Command& row, Services& services, operations::Dialogs* parent_window)
{
    return run_with_name(row.operation, std::string(row.argument), services, parent_window);
}

std::string run_arg_command(const ArgCommand& row, const std::string& arg, Services& services,
                            operations::Dialogs* parent_window)
{
    // The key doubles as the service name, so "gpt hello" calls the service "gpt" with the prompt
    // "hello".
    if (row.operation == open_service_with_prompt) {
        return services.open_service_with_prompt(arg, std::string(row.key));
    }
    return run_with_name(row.operation, arg, services, parent_window);
}

std::string help_text(const CommandMaps& maps)
{
    std::string text = "🤖 List of available commands :\n\n🔹 Sans argument :\n";
    for (const Command& row : maps.command_map) {
        text += "  • ";
        text += row.key;
        const std::size_t width = text_width(row.key);
        // The widths are unsigned, so without this test a key longer than 15 would make the
        // subtraction wrap to a huge count. "ada" gets 12 spaces; "editer balances", 15
        // characters, gets none.
        if (width < 15) {
            text.append(15 - width, ' ');
        }
        text += " → ";
        text += row.description;
        text += '\n';
    }
    text += "\nIf you need help then...type 'help', '?' or 'commands'.";
    return text;
}

} // namespace commands
