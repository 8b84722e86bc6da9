/*
 * Turns the paths stored in the catalogues into paths of this system and finds the user's folders
 * through the platform. _expand_special_rel maps prefixes such as "bureau/" to those folders,
 * while local_path and the two existence tests resolve a stored path against a base folder. Both
 * routes read "\" as "/" and share one test for Windows-only paths. Nothing is kept between calls,
 * so a folder moved by the user is seen at the next call.
 */
#include "operations/paths.h"

#include "core/text.h"
#include "platform/platform.h"

#include <system_error>

namespace operations {

namespace fs = std::filesystem;

fs::path resource_path(const fs::path& program_dir, std::string_view relative_path)
{
    return program_dir / fs::path(std::string(relative_path));
}

core::Json load_json_resource(const fs::path& program_dir, const fs::path& working_dir,
                              std::string_view relpath)
{
    try {
        return core::load_json_file(resource_path(program_dir, relpath));
    } catch (const core::JsonFileError& error) {
        // Only a missing file leads on to the working directory. A broken file beside the program
        // is reported, not hidden by another copy.
        if (error.kind() != core::JsonFileErrorKind::NotFound) {
            throw;
        }
    }
    return core::load_json_file(working_dir / fs::path(std::string(relpath)));
}

namespace {

bool starts_with(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal
    // instead of reading past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// What follows the first separator, or nothing when there is none.
std::string tail(std::string_view p)
{
    const auto slash = p.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(p.substr(slash + 1));
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

std::string _get_known_folder(platform::Platform& platform, platform::KnownFolder folder,
                              const std::string& fallback)
{
    const fs::path found = platform.known_folder(folder);
    return found.empty() ? fallback : found.string();
}

// There is no fallback here: when the platform reports no home, the result is an empty string.
std::string get_home_dir(platform::Platform& platform)
{
    return platform.known_folder(platform::KnownFolder::Home).string();
}

std::string get_documents_dir(platform::Platform& platform)
{
    const fs::path fallback = fs::path(get_home_dir(platform)) / "Documents";
    return _get_known_folder(platform, platform::KnownFolder::Documents, fallback.string());
}

std::string get_desktop_dir(platform::Platform& platform)
{
    const fs::path fallback = fs::path(get_home_dir(platform)) / "Desktop";
    return _get_known_folder(platform, platform::KnownFolder::Desktop, fallback.string());
}

std::string get_downloads_dir(platform::Platform& platform)
{
    const fs::path fallback = fs::path(get_home_dir(platform)) / "Downloads";
    return _get_known_folder(platform, platform::KnownFolder::Downloads, fallback.string());
}

std::string get_dropbox_dir(platform::Platform& platform)
{
    const fs::path home = get_home_dir(platform);
    std::error_code ignored;
    const fs::path dropbox = home / "Dropbox";
    // With the error code, a folder that is missing or cannot be examined counts as false instead
    // of throwing, and the home folder is returned.
    return fs::is_directory(dropbox, ignored) ? dropbox.string() : home.string();
}

bool is_windows_only_path(std::string_view stored)
{
    // The separator after the colon is required: "C:\x" and "C:/x" match, "C:x" does not. The size
    // tests come first because indexing past the end of a string_view is undefined.
    const bool drive =
        stored.size() >= 3 &&
        ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z')) &&
        stored[1] == ':' && is_separator(stored[2]);
    const bool network = stored.size() >= 2 && is_separator(stored[0]) && is_separator(stored[1]);
    return drive || network;
}

bool is_absolute_stored_path(std::string_view stored)
{
    // A single leading "\" does not count, so callers that accept it must convert separators
    // first, as _expand_special_rel does.
    return is_windows_only_path(stored) || starts_with(stored, "/");
}

std::string join_stored(std::string_view folder, std::string_view relative)
{
    return (fs::path(std::string(folder)) / core::replace_all(relative, '\\', '/')).string();
}

std::string _expand_special_rel(std::string_view path_str, platform::Platform& platform)
{
    const std::string documents = get_documents_dir(platform);
    const std::string desktop = get_desktop_dir(platform);
    const std::string downloads = get_downloads_dir(platform);
    const std::string dropbox = get_dropbox_dir(platform);
    const std::string home = get_home_dir(platform);

    // p keeps the letter case for the result and low serves only the comparisons. For "
    // Bureau\Clients\Dupont", p is "Bureau/Clients/Dupont", low matches "bureau/", and tail(p)
    // gives "Clients/Dupont", which is joined to the desktop folder.
    const std::string p = core::replace_all(core::trim_unicode(path_str), '\\', '/');
    const std::string low = core::ascii_lower(p);

    if (starts_with(low, "documents/") || starts_with(low, "mes documents/")) {
        return join_stored(documents, tail(p));
    }
    if (starts_with(low, "desktop/") || starts_with(low, "bureau/")) {
        return join_stored(desktop, tail(p));
    }
    // The bare name matches here and for dropbox; tail is then empty, and the join yields the
    // folder with a trailing "/". A bare "desktop" or "documents" matches no prefix and is taken
    // under the home folder.
    if (starts_with(low, "downloads/") || low == "downloads") {
        return join_stored(downloads, tail(p));
    }
    if (starts_with(low, "dropbox/") || low == "dropbox") {
        return join_stored(dropbox, tail(p));
    }
    if (is_absolute_stored_path(p)) {
        return p;
    }
    return join_stored(home, p);
}

std::optional<fs::path> local_path(std::string_view stored, const fs::path& base)
{
    // Tested before the path is built, because Linux would take "C:/x" for a relative path and put
    // it under base, and "//srv/x" for an absolute one.
    if (is_windows_only_path(stored)) {
        return std::nullopt;
    }
    const fs::path path(core::replace_all(stored, '\\', '/'));
    return path.is_absolute() ? path : base / path;
}

bool is_existing_folder(std::string_view stored, const fs::path& base)
{
    const auto path = local_path(stored, base);
    std::error_code ignored;
    // An empty stored path would resolve to base itself, which usually exists, so it is refused
    // explicitly. Symbolic links are followed: a link to a folder counts as a folder.
    return !stored.empty() && path && fs::is_directory(*path, ignored);
}

bool is_existing_file(std::string_view stored, const fs::path& base)
{
    const auto path = local_path(stored, base);
    std::error_code ignored;
    return !stored.empty() && path && fs::is_regular_file(*path, ignored);
}

} // namespace operations
