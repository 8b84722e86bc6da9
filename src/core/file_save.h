#pragma once

// What every atomic save of a file shares: where it writes when the path is a link, the name of
// the temporary file it writes first beside the target, and the removal of those temporaries
// that saves broken off left behind.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace core {

// The file a path leads to through symbolic links (relative ones read from the link's folder),
// so that a save writes where the file lives and the link stays a link. A path that is no link
// comes back as it is; a dangling link gives the path it points to, where the save then creates
// the file. On failure returns an empty path and sets `error`: the system's error when a link
// cannot be read, ELOOP past 40 links.
std::filesystem::path resolve_links(const std::filesystem::path& path, std::error_code& error);

// Whether nothing stands at `path` (links not followed): only the system's "no such file" says
// so. Any other failure to look (an I/O error, a folder this user may not search) sets `error`
// and returns false: what may be there must be left alone, never taken for nothing.
bool nothing_at(const std::filesystem::path& path, std::error_code& error);

// The folder a file lies in: "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& file);

// The temporary file a save of `target` writes before renaming it over the target: hidden, in
// the target's folder, unique among the saves of every running process
// ("folder/.name.tmp-<pid>-<n>").
std::filesystem::path temporary_for(const std::filesystem::path& target);

// A temporary file made for a save: its descriptor, open for writing, and its path.
struct NewTemporary {
    int fd = -1;
    std::filesystem::path path;
};

// Creates the temporary file a save of `target` writes, with temporary_for's name and the
// permissions `mode`, never opening a file that exists: a name a broken-off save of an earlier
// process with the same number left behind is passed over for the next one. Returns fd -1, with
// errno set, when no file could be created.
NewTemporary create_temporary(const std::filesystem::path& target, unsigned mode);

// Why a save may not replace `target`, when the system refused (`error`: EPERM or EACCES) to
// rename a new file over it because its folder keeps each user's files to their owner (the sticky
// bit) and the file is another user's: for the user, on one line, that cause and what to change
// (remove the folder's sticky bit, or let one member own the files). None for any other cause:
// another error, a folder without that bit, a file or a folder of this user's. Never throws.
std::optional<std::string> kept_by_owner(const std::filesystem::path& target, int error);

// Gives the replacement open as `replacement_fd`, about to be renamed over `target`, the group of
// the file in place where the system allows it (this user belongs to that group), and, with
// `keep_mode`, its permission bits: a save by another member of a shared folder's group must not
// take the file from its owner. Where the group cannot be kept, the saver's own group gets the
// rights everyone else had: its members were others to the old file, the saver among them, and
// none may be locked out of a file it could write. Nothing when no file is in place; never throws.
void keep_group_and_mode(int replacement_fd, const std::filesystem::path& target, bool keep_mode);

// The name of the file a temporary file was written for, when `name` is one of ours:
// ".NAME.tmp-<pid>-<n>" as temporary_for gives it, that name followed by a dot and six letters
// or digits (libzip writes an archive to such a file first, then renames it to the name it was
// given), or ".NAME.<pid>.<n>.tmp", the name reports were written under before. Nothing for any
// other name.
std::optional<std::string> temporary_target(std::string_view name);

// Removes from `folder` the temporary files that saves broken off left there: regular files
// (not links, not folders) whose name is ours for a target name that `of_target` accepts, last
// written over an hour ago (a save under way is younger). Returns the paths removed; everything
// else, and whatever cannot be removed, stays. Never throws.
std::vector<std::filesystem::path>
remove_stale_temporaries(const std::filesystem::path& folder,
                         const std::function<bool(std::string_view target_name)>& of_target);

// The same for the temporary files of saves of `target` alone, in its folder.
std::vector<std::filesystem::path> remove_stale_temporaries_of(const std::filesystem::path& target);

} // namespace core
