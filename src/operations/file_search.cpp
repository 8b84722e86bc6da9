/*
 * Answers two questions about folders: where files of a given name lie, and what a folder holds.
 * Both public methods strip the wrapping from their arguments, resolve the folder against
 * working_dir_ and reply with an error text when it is no folder. The search then walks the tree
 * recursively, while the listing reads a single level. Both take entries sorted by name, so
 * repeated calls on an unchanged tree answer alike.
 */
#include "operations/operations.h"

#include <algorithm>
#include <system_error>

namespace operations {

namespace fs = std::filesystem;

namespace {

// Removes backticks, double quotes and line feeds from both ends; blanks stay.
std::string clean_argument(std::string_view text)
{
    constexpr std::string_view wrapping = "`\"\n";
    const auto first = text.find_first_not_of(wrapping);
    // Text made up of wrapping alone leaves nothing, and both callers refuse an empty folder.
    // Otherwise "`src`\n" gives first 1 and last 3, so three characters are kept.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(wrapping);
    return std::string(text.substr(first, last - first + 1));
}

std::string join_text(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Sorted names of a folder's entries; an unreadable folder gives none.
std::vector<fs::directory_entry> sorted_entries(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::directory_entry> entries;
    // The error-code forms report filesystem failures through error instead of throwing. Entries
    // read before a failing increment are still returned, so callers have to test error.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

// Top-down: the folder's own hit first, then each subfolder in name order.
// Links to folders are not followed; unreadable folders are skipped.
void collect_hits(const fs::path& folder, const std::string& folder_text,
                  const std::string& filename, std::vector<std::string>& hits)
{
    std::error_code error;
    const std::vector<fs::directory_entry> entries = sorted_entries(folder, error);
    if (error) {
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        // The comparison is case-sensitive, and one hit ends the loop because a folder holds a
        // name only once. A link whose target is gone is no directory, so it still counts as a
        // hit.
        if (!entry.is_directory(ignored) && entry.path().filename().string() == filename) {
            hits.push_back(join_text(folder_text, filename));
            break;
        }
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        // is_directory looks through links, so the second test is what keeps a link to a parent
        // folder from causing endless recursion.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            // Two paths go down in step: the real one for reading, and the text as the user wrote
            // it for the reply.
            const std::string name = entry.path().filename().string();
            collect_hits(entry.path(), join_text(folder_text, name), filename, hits);
        }
    }
}

} // namespace

std::string Operations::search_file(const std::string& directory, const std::string& filename)
{
    const std::string folder = clean_argument(directory);
    const std::string name = clean_argument(filename);
    const fs::path local = working_dir_ / fs::path(folder);
    std::error_code ignored;
    // Joining an empty path would name the working folder itself, so an empty argument is refused
    // on its own. An absolute folder replaces working_dir_ in the join.
    if (folder.empty() || !fs::is_directory(local, ignored)) {
        return replies_.get_error_response("The folder '" + folder + "' doesn't exist");
    }
    std::vector<std::string> hits;
    collect_hits(local, folder, name, hits);
    if (hits.empty()) {
        return replies_.get_error_response("I didn't find '" + name + "' in the specified folder");
    }
    if (hits.size() == 1) {
        return replies_.get_success_response("I found '" + name + "'",
                                             "at the following location:\n" + hits.front());
    }
    std::string text =
        "I found " + std::to_string(hits.size()) + " occurrences of '" + name + "':\n";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        text += std::to_string(i + 1) + ". " + hits[i] + "\n";
    }
    return text;
}

std::string Operations::list_files(const std::string& directory)
{
    const std::string folder = clean_argument(directory);
    const fs::path local = working_dir_ / fs::path(folder);
    std::error_code error;
    if (folder.empty() || !fs::is_directory(local, error)) {
        return replies_.get_error_response("The folder '" + folder + "' doesn't exist");
    }
    const std::vector<fs::directory_entry> entries = sorted_entries(local, error);
    // Unlike the search, which skips an unreadable folder, the listing reports the system's
    // reason.
    if (error) {
        return replies_.get_error_response("Error while listing '" + folder +
                                           "': " + error.message());
    }
    if (entries.empty()) {
        return replies_.get_error_response("The folder '" + folder + "' is empty");
    }

    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        if (entry.is_directory(ignored)) {
            folders.push_back(entry.path().filename().string());
        } else if (entry.is_regular_file(ignored)) {
            files.push_back(entry.path().filename().string());
        }
    }

    // The count covers all entries, while pipes, sockets and dangling links land in neither list:
    // two folders, three files and a pipe give 6 items above sections of 2 and 3.
    std::string text = replies_.get_success_response(
        "Contents of " + folder, "(" + std::to_string(entries.size()) + " items)\n");
    const auto section = [&text](const char* title, const std::vector<std::string>& names) {
        if (names.empty()) {
            return;
        }
        text += std::string("\n") + title + " (" + std::to_string(names.size()) + "):\n";
        for (const std::string& name : names) {
            text += "  - " + name + "\n";
        }
    };
    section("\U0001F4C1 Folders", folders);
    section("\U0001F4C4 Files", files);
    return text;
}

} // namespace operations
