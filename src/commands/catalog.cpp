/*
 * Turns the two command tables into the lists the palette shows: each row is copied into strings
 * the catalogue owns, with its text trimmed, and rows that take an argument also get a typing hint
 * from placeholder_for. Both lists are then sorted, while the special texts keep their declared
 * order.
 */
#include "commands/catalog.h"

#include "core/text.h"

#include <algorithm>

namespace commands {

std::string placeholder_for(std::string_view key)
{
    if (key == "da") {
        return "da <nom-dossier>";
    }
    if (key == "file") {
        return "file <nom-fichier>";
    }
    if (key == "folder") {
        return "folder <nom-dossier>";
    }
    if (key == "web") {
        return "web <site|clé>";
    }
    if (key == "py") {
        return "py <script>";
    }
    // A key without a hint of its own, such as "gpt", is shown with the generic ending.
    return std::string(key) + " <arg>";
}

CommandCatalog make_commands_catalog(const CommandMaps& maps)
{
    CommandCatalog catalog;
    for (const Command& row : maps.command_map) {
        catalog.no_arg.push_back({std::string(row.key), core::trim_unicode(row.description)});
    }
    for (const ArgCommand& row : maps.command_arg_map) {
        catalog.with_arg.push_back(
            {std::string(row.key), core::trim_unicode(row.error_text), placeholder_for(row.key)});
    }
    catalog.special.assign(SPECIAL_COMMANDS.begin(), SPECIAL_COMMANDS.end());

    // UTF-8 byte order is code-point order.
    std::sort(catalog.no_arg.begin(), catalog.no_arg.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::sort(catalog.with_arg.begin(), catalog.with_arg.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return catalog;
}

} // namespace commands
