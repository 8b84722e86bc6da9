/*
 * Finds the folder a user means from typed text and has the platform open it. There are three
 * lookups: client folders through the keyword index with the raw records as fallback, base folders
 * from a JSON catalogue by equal name, and a client's reporting or VAT folder by comparing record
 * names. The client lookups prefer an equal name to a partial one, open a lone partial match and
 * answer several with a numbered list. A path is tested for being an existing folder before it is
 * opened, and failures become reply texts.
 */
#include "core/text.h"
#include "operations/operations.h"
#include "operations/paths.h"
#include "platform/platform.h"

#include <utility>

namespace operations {

namespace {

using Candidate = std::pair<std::string, std::string>; // (label, path)

// Lower case with "-" read as a blank: how names are compared when the
// typed text did not reach the keyword index.
std::string compare_form(std::string_view text)
{
    return core::replace_all(core::unicode_lower(text), '-', ' ');
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

} // namespace

// Last step for the branches of open_da_folder that settle on one folder. The label serves only
// the messages; the path is what gets tested and opened.
std::string Operations::open_candidate(const std::string& label, const std::string& path)
{
    if (!is_existing_folder(path, working_dir_)) {
        return replies_.get_error_response(get_msg("folder", "path_invalid", {{"name", label}}));
    }
    const auto opening_error = [&](const std::string& error) {
        return replies_.get_error_response(
            get_msg("folder", "error_opening", {{"name", label}, {"error", error}}));
    };
    try {
        // The folder test above has to come first, on the same path and base, because the result
        // of local_path is dereferenced here without a further check.
        const platform::ActionResult result = platform_.open_path(*local_path(path, working_dir_));
        if (!result.ok) {
            return opening_error(result.error);
        }
        return replies_.get_success_response(get_msg("folder", "opened", {{"name", label}}),
                                             "(" + path + ")");
    } catch (const std::exception& error) {
        return opening_error(error.what());
    }
}

// Narrows the request in stages, each tried only when the one before found nothing: an equal key
// in the index, keys that contain the query, then the records' own names. The index also covers
// raison_sociale and keywords, while the last stage reads "-" as a blank, so "north-west" can find
// "North West".
std::string Operations::open_da_folder(const std::string& folder_name)
{
    if (folder_data_.empty()) {
        return replies_.get_error_response(get_msg("folder", "not_found"));
    }
    const std::string query = _normalize_text(folder_name);
    if (query.empty()) {
        return replies_.get_error_response(get_msg("folder", "provide_valid"));
    }
    if (const KeywordEntry* entry = keyword_index_.find(query)) {
        return open_candidate(entry->label, entry->path);
    }

    const auto numbered_list = [this](const std::vector<Candidate>& candidates) {
        std::string lines;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (i > 0) {
                lines += "\n";
            }
            lines +=
                std::to_string(i + 1) + ": " + candidates[i].first + " -> " + candidates[i].second;
        }
        return get_msg("folder", "multiple_matches", {{"list", lines}});
    };

    std::vector<Candidate> partial;
    // Matches count per label, not per folder: a client indexed as both "north west" and "north
    // west trading" gives two entries for "north", hence a list rather than an opening.
    for (const KeywordEntry& entry : keyword_index_) {
        if (contains(entry.key, query)) {
            partial.emplace_back(entry.label, entry.path);
        }
    }
    if (partial.size() == 1) {
        return open_candidate(partial.front().first, partial.front().second);
    }
    if (partial.size() > 1) {
        return numbered_list(partial);
    }

    // Trimming follows the replacement, so blanks that come from outer hyphens go too:
    // "-North-West-" becomes "north west". partial is certain to be empty at this point, since one
    // or more index matches have already returned.
    const std::string search = core::trim_unicode(compare_form(folder_name));
    std::vector<Candidate> exact;
    for (const ClientFolder& record : folder_data_) {
        // Without a folder path there is nothing to open, so such a record must not add a match
        // that would turn a lone hit into a list.
        if (record.folder_path.empty()) {
            continue;
        }
        for (const std::string* value : {&record.nickname, &record.folder_name}) {
            if (value->empty()) {
                continue;
            }
            const std::string form = compare_form(*value);
            if (form == search) {
                exact.emplace_back(*value, record.folder_path);
            } else if (contains(form, search)) {
                partial.emplace_back(*value, record.folder_path);
            }
        }
    }
    // The first equal name in record order wins, with nickname ahead of folder_name inside a
    // record. Further equal names and all partial ones are then ignored.
    if (!exact.empty()) {
        return open_candidate(exact.front().first, exact.front().second);
    }
    if (partial.empty()) {
        return replies_.get_error_response(get_msg("folder", "no_match", {{"name", folder_name}}));
    }
    if (partial.size() == 1) {
        return open_candidate(partial.front().first, partial.front().second);
    }
    return numbered_list(partial);
}

// Accepts only an equal name, ignoring letter case and outer blanks; there is no partial search
// and no list. The catalogue is loaded before the name is checked, so a load failure is reported
// even for a blank name.
std::string Operations::open_folder(const std::string& folder_name)
{
    const auto error_reply = [this](const char* key, const core::FormatArgs& args) {
        return replies_.get_error_response(get_msg("folder", key, args));
    };

    core::Json document;
    try {
        document = load_json_resource("json/base_folders.json");
    } catch (const std::exception& error) {
        return error_reply("error_loading", {{"error", error.what()}});
    }
    const std::string key = core::unicode_lower(core::trim_unicode(folder_name));
    if (key.empty()) {
        return error_reply("provide_valid", {});
    }
    std::vector<BaseFolderRecord> records;
    try {
        records = parse_base_folders(document);
    } catch (const CatalogueFormatError& error) {
        return error_reply("error_loading", {{"error", error.what()}});
    }

    const BaseFolderRecord* match = nullptr;
    // With duplicate names the first record is taken, even if its path then proves unusable.
    for (const BaseFolderRecord& record : records) {
        if (core::unicode_lower(core::trim_unicode(record.folder_name)) == key) {
            match = &record;
            break;
        }
    }
    if (match == nullptr) {
        return error_reply("no_match", {{"name", folder_name}});
    }
    const std::string& name = match->folder_name;
    // relative_path is read only when folder_path is empty. Trimming comes before both the empty
    // test and the expansion, so _expand_special_rel sees no outer blanks.
    const std::string stored =
        core::trim_unicode(!match->folder_path.empty() ? match->folder_path : match->relative_path);
    if (stored.empty()) {
        return error_reply("missing_path", {{"name", name}});
    }
    const std::string folder = _expand_special_rel(stored);
    // The test is made on the expanded path, which is also the one opened and shown in the reply.
    if (!is_existing_folder(folder, working_dir_)) {
        return error_reply("path_invalid", {{"name", name}});
    }
    try {
        const platform::ActionResult result =
            platform_.open_path(*local_path(folder, working_dir_));
        if (!result.ok) {
            return error_reply("error_opening", {{"name", name}, {"error", result.error}});
        }
        return replies_.get_success_response(get_msg("folder", "opened", {{"name", name}}),
                                             "(" + folder + ")");
    } catch (const std::exception& error) {
        return error_reply("error_opening", {{"name", name}, {"error", error.what()}});
    }
}

std::string Operations::open_reporting(const std::string& folder_name)
{
    return open_client_subfolder(folder_name, ClientFolderField::Reporting);
}

std::string Operations::open_tva(const std::string& folder_name)
{
    return open_client_subfolder(folder_name, ClientFolderField::Vat);
}

// Does the work for open_reporting and open_tva. The field picks which path of the record is used
// and, for a lone partial match, how it is opened. Names are compared with the records directly,
// without the keyword index.
std::string Operations::open_client_subfolder(const std::string& folder_name,
                                              ClientFolderField field)
{
    if (folder_data_.empty()) {
        return replies_.get_error_response("The folder mapping file was not found.");
    }
    const std::string query = compare_form(folder_name);
    std::vector<Candidate> exact;
    std::vector<Candidate> partial;
    for (const ClientFolder& record : folder_data_) {
        // An empty path is not filtered out as it is in open_da_folder: the client still matches
        // by name, and the folder test further down decides the reply.
        const std::string& path =
            field == ClientFolderField::Reporting ? record.chemin_reporting : record.chemin_TVA;
        // One record can add two matches: nickname "North" and folder_name "North West" both
        // contain "nor", which gives two list lines with the same path.
        for (const std::string* value : {&record.nickname, &record.folder_name}) {
            if (value->empty()) {
                continue;
            }
            const std::string form = compare_form(*value);
            if (form == query) {
                exact.emplace_back(*value, path);
            } else if (contains(form, query)) {
                partial.emplace_back(*value, path);
            }
        }
    }

    const auto error_while_opening = [this](const std::string& name, const std::string& error) {
        return replies_.get_error_response("Error while opening '" + name + "': " + error);
    };

    // An equal name settles the choice even when partial matches exist: for "north" the client
    // "North" is opened, although "North West" contains the text too.
    if (!exact.empty()) {
        const auto& [name, path] = exact.front();
        if (!is_existing_folder(path, working_dir_)) {
            return replies_.get_error_response("The path associated with '" + name +
                                               "' is not a valid folder.");
        }
        try {
            const platform::ActionResult result =
                platform_.open_path(*local_path(path, working_dir_));
            if (!result.ok) {
                return error_while_opening(name, result.error);
            }
            return replies_.get_success_response("opened the folder '" + name + "'",
                                                 "(" + path + ")");
        } catch (const std::exception& error) {
            return error_while_opening(name, error.what());
        }
    }

    if (partial.empty()) {
        return replies_.get_error_response("I can't find any folder that matches '" + folder_name +
                                           "'.");
    }

    if (partial.size() == 1) {
        const auto& [name, path] = partial.front();
        if (!is_existing_folder(path, working_dir_)) {
            return replies_.get_error_response("The path associated with '" + name +
                                               "' is not valid.");
        }
        const std::string success_action = "I found and opened '" + name + "'";
        try {
            // Only a lone partial match in the reporting field goes through show_folder; an exact
            // match uses open_path for either field.
            if (field == ClientFolderField::Reporting) {
                // This viewer is waited for: its exit status tells whether the folder opened.
                const platform::ProcessResult result =
                    platform_.show_folder(*local_path(path, working_dir_));
                // A viewer that did not start has an error text to pass on. One that ran and
                // failed is known only by its status, so that reply gives no reason.
                if (!result.started) {
                    return error_while_opening(name, result.error);
                }
                if (!result.succeeded()) {
                    return replies_.get_error_response("Error while opening '" + name + "'.");
                }
            } else {
                const platform::ActionResult result =
                    platform_.open_path(*local_path(path, working_dir_));
                if (!result.ok) {
                    return error_while_opening(name, result.error);
                }
            }
            return replies_.get_success_response(success_action, "(" + path + ")");
        } catch (const std::exception& error) {
            return error_while_opening(name, error.what());
        }
    }

    // Nothing is opened when several names fit. Numbers start at 1 and follow record order, with
    // nickname before folder_name.
    std::string text = "I found several folders that match your search:\n";
    for (std::size_t i = 0; i < partial.size(); ++i) {
        text += std::to_string(i + 1) + ": " + partial[i].first + " -> " + partial[i].second + "\n";
    }
    text += "\nPlease specify your search or use the number in your next command.";
    return text;
}

} // namespace operations
