/*
 * Turns three JSON catalogues into records and resolves the paths stored in two of them against
 * the user's folders. The parsers for client and base folders are strict: the first bad record
 * throws and nothing is returned. The file table is lenient instead, keeping a bad record with a
 * description of its problem. load_folder_data() builds on parse_base_folders(), while
 * load_files_data() reads its records itself.
 */
#include "operations/catalogues.h"

#include "core/logging.h"
#include "core/text.h"
#include "operations/paths.h"
#include "platform/platform.h"

#include <optional>

namespace operations {

namespace fs = std::filesystem;

namespace {

// Records are counted from 1 in messages, so index 0 is reported as record 1.
std::string record_error(const char* catalogue, std::size_t index, const std::string& what)
{
    return std::string(catalogue) + ": record " + std::to_string(index + 1) + ": " + what;
}

// Hands back the same document, not a copy, so the result is valid only as long as the argument.
const core::Json& require_list(const core::Json& document, const char* catalogue)
{
    if (!document.is_array()) {
        throw CatalogueFormatError(std::string(catalogue) + ": the top level is not a list");
    }
    return document;
}

const core::Json& require_record(const core::Json& record, const char* catalogue, std::size_t index)
{
    if (!record.is_object()) {
        throw CatalogueFormatError(record_error(catalogue, index, "not an object"));
    }
    return record;
}

// A text field; absent or null reads as the empty text.
std::string text_field(const core::Json& record, const char* field, const char* catalogue,
                       std::size_t index)
{
    std::optional<std::string> text = core::text_member(record, field, core::NullMember::Empty);
    if (!text) {
        throw CatalogueFormatError(
            record_error(catalogue, index, std::string("'") + field + "' is not a text"));
    }
    return std::move(*text);
}

} // namespace

std::vector<ClientFolder> parse_client_folders(const core::Json& document)
{
    constexpr const char* catalogue = "folders.json";
    std::vector<ClientFolder> folders;
    const core::Json& records = require_list(document, catalogue);
    folders.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const core::Json& record = require_record(records[i], catalogue, i);
        ClientFolder folder;
        folder.folder_name = text_field(record, "folder_name", catalogue, i);
        folder.raison_sociale = text_field(record, "raison_sociale", catalogue, i);
        folder.nickname = text_field(record, "nickname", catalogue, i);
        folder.folder_path = text_field(record, "folder_path", catalogue, i);
        folder.chemin_reporting = text_field(record, "chemin_reporting", catalogue, i);
        folder.chemin_TVA = text_field(record, "chemin_TVA", catalogue, i);
        // A missing or null list simply means no keywords; a value of another kind is refused.
        if (const auto it = record.find("keywords"); it != record.end() && !it->is_null()) {
            if (!it->is_array()) {
                throw CatalogueFormatError(record_error(catalogue, i, "'keywords' is not a list"));
            }
            for (const core::Json& keyword : *it) {
                if (keyword.is_null()) {
                    continue;
                }
                if (!keyword.is_string()) {
                    throw CatalogueFormatError(
                        record_error(catalogue, i, "a keyword is not a text"));
                }
                if (!keyword.get_ref<const std::string&>().empty()) {
                    folder.keywords.push_back(keyword.get<std::string>());
                }
            }
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<BaseFolderRecord> parse_base_folders(const core::Json& document)
{
    constexpr const char* catalogue = "base_folders.json";
    std::vector<BaseFolderRecord> folders;
    const core::Json& records = require_list(document, catalogue);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const core::Json& record = require_record(records[i], catalogue, i);
        // The values are matched to the members by position. All three are strings, so a swapped
        // order would still compile.
        folders.push_back({text_field(record, "folder_name", catalogue, i),
                           text_field(record, "folder_path", catalogue, i),
                           text_field(record, "relative_path", catalogue, i)});
    }
    return folders;
}

// The entry's folder_path comes from the record's relative_path. The record's own folder_path is
// checked by the parser but not used here.
std::vector<BaseFolderEntry> load_folder_data(const fs::path& json_dir,
                                              platform::Platform& platform)
{
    core::Json document;
    try {
        document = core::load_json_file(json_dir / "base_folders.json");
    } catch (const core::JsonFileError& error) {
        // Only a missing file counts as an empty table; other load errors go on to the caller.
        if (error.kind() == core::JsonFileErrorKind::NotFound) {
            return {};
        }
        throw;
    }
    const std::vector<BaseFolderRecord> records = parse_base_folders(document);
    const std::string home = get_home_dir(platform);
    std::vector<BaseFolderEntry> entries;
    entries.reserve(records.size());
    for (const BaseFolderRecord& record : records) {
        std::string path = record.relative_path;
        // An empty path stays empty instead of being joined to the home folder.
        if (!path.empty() && !is_absolute_stored_path(path)) {
            path = join_stored(home, path);
        }
        // The path comes first here, the reverse of the order in BaseFolderRecord.
        entries.push_back({std::move(path), record.folder_name});
    }
    return entries;
}

std::vector<FileEntry> load_files_data(const fs::path& base_files_json,
                                       platform::Platform& platform)
{
    constexpr const char* catalogue = "base_files.json";
    core::Json document;
    try {
        document = core::load_json_file(base_files_json);
    } catch (const core::JsonFileError& error) {
        if (error.kind() == core::JsonFileErrorKind::NotFound) {
            core::logging::warning("[files] Missing: " + base_files_json.string());
        } else {
            core::logging::warning("[files] Error reading " + base_files_json.string() + ": " +
                                   error.what());
        }
        return {};
    }

    const std::string home = get_home_dir(platform);
    const std::string documents = get_documents_dir(platform);
    const std::string desktop = get_desktop_dir(platform);
    // Resolves a relative path by its first folder. "Documents\Clients\a.pdf" becomes
    // "Documents/Clients/a.pdf", matches "documents/" in lower case, and "Clients/a.pdf" is joined
    // to the documents folder. The rest is cut from `p`, not `low`, so its case is kept. Anything
    // else goes under the home folder, including a bare "Desktop" with no slash after it.
    const auto expand_rel = [&](const std::string& rel) {
        const std::string p = core::replace_all(rel, '\\', '/');
        const std::string low = core::ascii_lower(p);
        const auto rest = [&p] { return p.substr(p.find('/') + 1); };
        if (low.starts_with("documents/")) {
            return join_stored(documents, rest());
        }
        if (low.starts_with("desktop/")) {
            return join_stored(desktop, rest());
        }
        return join_stored(home, p);
    };

    // Reports a bad record through `problem` rather than an exception, so that one mistake does
    // not cost the whole table.
    const auto read_entry = [&](const core::Json& record, std::size_t i) {
        FileEntry entry;
        entry.record = i + 1;
        const auto text = [&](const char* field) {
            std::optional<std::string> found =
                core::text_member(record, field, core::NullMember::Empty);
            // The problem is recorded here, so a caller that gets nothing back only has to return
            // the entry.
            if (!found) {
                entry.problem = std::string("'") + field + "' is not a text";
            }
            return found;
        };
        if (!record.is_object()) {
            entry.problem = "it is not an object";
            return entry;
        }
        // An absent name reads as the empty text and is no problem; only a value of the wrong kind
        // ends the reading here.
        const auto name = text("file_name");
        if (!name) {
            return entry;
        }
        entry.file_name = core::trim_unicode(*name);
        auto path = text("relative_path");
        // file_path is consulted only when relative_path is absent, null or empty. A relative_path
        // of the wrong kind is reported, not replaced by the other field.
        if (path && path->empty()) {
            path = text("file_path");
        }
        if (!path) {
            return entry;
        }
        *path = core::trim_unicode(*path);
        if (path->empty()) {
            entry.problem = "it has no path ('relative_path' or 'file_path')";
        } else {
            // An absolute path is kept with its backslashes; only a relative one has them turned
            // into slashes.
            entry.file_path = is_absolute_stored_path(*path) ? *path : expand_rel(*path);
        }
        return entry;
    };

    // This stands outside the try block above, so a top level of the wrong kind reaches the caller
    // instead of being logged.
    const core::Json& records = require_list(document, catalogue);
    std::vector<FileEntry> entries;
    entries.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Bad entries are added too, so the entry at index i belongs to record i + 1.
        entries.push_back(read_entry(records[i], i));
        if (!entries.back().problem.empty()) {
            core::logging::warning("[files] " + record_error(catalogue, i, entries.back().problem));
        }
    }
    return entries;
}

} // namespace operations
