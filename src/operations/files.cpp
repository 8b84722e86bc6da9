/*
 * Opens a file the user names in words, by looking the name up in a catalogue and handing its path
 * to the platform. When the catalogue leads to no existing file and the name speaks of a to-do
 * list, a workbook with a fitting file name is searched for on disk and opened instead. A
 * catalogue without a usable record ends the request before that search. Failures come back as
 * reply texts, including standard exceptions thrown while the catalogue is loaded or the file
 * opened.
 */
#include "core/logging.h"
#include "core/text.h"
#include "operations/operations.h"
#include "operations/paths.h"
#include "platform/platform.h"

#include <algorithm>
#include <system_error>

namespace operations {

namespace fs = std::filesystem;

namespace {

// Shell-style match where "*" stands for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text)
{
    // star remembers the latest "*" and resume the text position it was last tried from. On a
    // mismatch that "*" swallows one more character and matching restarts behind it; earlier stars
    // need no second try. With "*to*do*.xlsx" and "my to-do.xlsx", the first star takes "my ", the
    // second takes "-" and the third takes nothing.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever is left of the pattern may only be stars, which match an
    // empty run.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool is_todo_workbook_name(const std::string& name)
{
    return !name.starts_with("~$") && wildcard_match("*to*do*.xlsx", core::ascii_lower(name));
}

// Depth first; in each folder its own files come before its subfolders, both
// in name order, so the shallowest workbook of a branch wins. Links to
// folders are not followed and unreadable folders are skipped.
std::optional<fs::path> find_in_tree(const fs::path& folder)
{
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    // A folder that cannot be opened gives an end iterator at once. If reading fails partway, the
    // entries gathered so far are still searched.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && is_todo_workbook_name(entry.path().filename())) {
            return entry.path();
        }
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        // The link test prevents endless recursion through a link to a parent folder, since
        // is_directory alone looks through links.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            if (auto found = find_in_tree(entry.path())) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Expects lower-case text, which open_file provides; the words may stand anywhere in it.
bool names_todo_list(std::string_view key)
{
    for (std::string_view word : {"to do", "todo", "tdl"}) {
        if (key.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<fs::path> Operations::find_todo_workbook() const
{
    // The workbook the program keeps lives in the working folder's todofiles;
    // the program's own tree is searched after it, for an installation that
    // keeps its lists beside the program.
    std::error_code ignored;
    const fs::path todofiles = working_dir_ / "todofiles";
    if (fs::is_directory(todofiles, ignored)) {
        if (auto found = find_in_tree(todofiles)) {
            return found;
        }
    }
    return find_in_tree(project_root_);
}

std::string Operations::open_file(const std::string& file_name)
{
    const std::vector<FileEntry>* files = nullptr;
    try {
        files = &get_files_data();
    } catch (const std::exception& error) {
        core::logging::warning(std::string("[files] ") + error.what());
    }
    // A failed load has been logged and leaves files null, so it gets the same reply as an empty
    // catalogue.
    if (files == nullptr || files->empty()) {
        return replies_.get_error_response("The files mapping file was not found.");
    }

    const std::string key = core::unicode_lower(core::trim_unicode(file_name));
    const FileEntry* match = nullptr;
    const FileEntry* broken = nullptr; // the first record of that name that cannot be used
    bool usable = false;
    // The first record of that name with a path and no problem becomes the match, even if a
    // malformed one precedes it. A sound record without a path is passed over, so a later
    // duplicate can still supply one.
    for (const FileEntry& entry : *files) {
        usable = usable || entry.problem.empty();
        if (match != nullptr || entry.file_name.empty() ||
            core::unicode_lower(core::trim_unicode(entry.file_name)) != key) {
            continue;
        }
        if (!entry.problem.empty()) {
            broken = broken != nullptr ? broken : &entry;
        } else if (!entry.file_path.empty()) {
            match = &entry;
        }
    }
    // Naming the record's fault sends the user to the catalogue, not
    // looking for a file it does name.
    const auto broken_reply = [&] {
        return replies_.get_error_response(
            "The catalogue entry for '" + key + "' (base_files.json, record " +
            std::to_string(broken->record) + ") is malformed: " + broken->problem + ".");
    };
    // With no sound record in the whole catalogue the request ends here, and the to-do search
    // below is not tried.
    if (!usable) {
        return broken != nullptr
                   ? broken_reply()
                   : replies_.get_error_response("The files mapping file was not found.");
    }

    // A match whose path names no existing file does not return yet: a to-do name still gets the
    // search below, and other names reach the final replies.
    if (match != nullptr && is_existing_file(match->file_path, working_dir_)) {
        try {
            const platform::ActionResult result =
                platform_.open_path(*local_path(match->file_path, working_dir_));
            if (!result.ok) {
                return replies_.get_error_response("Error while opening '" + key +
                                                   "': " + result.error);
            }
            return replies_.get_success_response("opened the file '" + key + "'",
                                                 "(" + match->file_path + ")");
        } catch (const std::exception& error) {
            return replies_.get_error_response("Error while opening '" + key +
                                               "': " + error.what());
        }
    }

    if (names_todo_list(key)) {
        if (const auto found = find_todo_workbook()) {
            const std::string note =
                match != nullptr ? "(mapped invalid: " + match->file_path + ")" : "";
            const std::string found_name = found->filename().string();
            try {
                const platform::ActionResult result = platform_.open_path(*found);
                if (!result.ok) {
                    return replies_.get_error_response("Error while opening '" + found_name +
                                                       "': " + result.error);
                }
                return replies_.get_success_response("opened the file guessed for '" + file_name +
                                                         "'",
                                                     "(" + found->string() + ") " + note);
            } catch (const std::exception& error) {
                return replies_.get_error_response("Error while opening '" + found_name +
                                                   "': " + error.what());
            }
        }
    }

    // The malformed record is reported only now, so that a to-do workbook found on disk takes
    // precedence over the complaint.
    if (match == nullptr && broken != nullptr) {
        return broken_reply();
    }
    if (match != nullptr) {
        return replies_.get_error_response("The path associated with '" +
                                           core::unicode_upper(file_name) +
                                           "' is not a valid file.");
    }
    return replies_.get_error_response("I can't find any file that matches '" + file_name + "'");
}

} // namespace operations
