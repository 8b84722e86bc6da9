#pragma once

// Stored catalogue paths turned into Linux paths (separators, special prefixes).

#include "core/json_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Platform;
enum class KnownFolder;
} // namespace platform

namespace operations {

// The program's directory joined with `relative_path`; no existence test.
std::filesystem::path resource_path(const std::filesystem::path& program_dir,
                                    std::string_view relative_path);

// Reads a JSON resource beside the program, or, only when that file does not
// exist, the same relative path under the working directory. Throws
// core::JsonFileError for every other failure, and for a file missing in both
// places.
core::Json load_json_resource(const std::filesystem::path& program_dir,
                              const std::filesystem::path& working_dir, std::string_view relpath);

// A user folder as the desktop reports it, or `fallback` when it reports none.
std::string _get_known_folder(platform::Platform& platform, platform::KnownFolder folder,
                              const std::string& fallback);

// The user's folders. Every call asks again; nothing is cached.
std::string get_home_dir(platform::Platform& platform);
std::string get_documents_dir(platform::Platform& platform);
std::string get_desktop_dir(platform::Platform& platform);
std::string get_downloads_dir(platform::Platform& platform);
// ~/Dropbox when it is a folder, else the home folder.
std::string get_dropbox_dir(platform::Platform& platform);

// Resolves a stored folder path: the prefixes documents/, mes documents/,
// desktop/, bureau/, downloads[/...] and dropbox[/...] (any letter case)
// lead into the user's folders, absolute paths stay as written, anything
// else lies under the home folder. "\" reads as "/".
std::string _expand_special_rel(std::string_view path_str, platform::Platform& platform);

// A Windows drive path ("C:\..." or "C:/...") or a network path ("\\srv\...").
// Such paths name nothing on this system.
bool is_windows_only_path(std::string_view stored);

// Whether a stored path is absolute: a Windows-only path or one starting with "/".
bool is_absolute_stored_path(std::string_view stored);

// Joins a folder and a stored relative path, "\" read as "/".
std::string join_stored(std::string_view folder, std::string_view relative);

// The file-system path a stored path names: "\" read as "/", a relative path
// taken under `base`; none for Windows-only paths.
std::optional<std::filesystem::path> local_path(std::string_view stored,
                                                const std::filesystem::path& base);

bool is_existing_folder(std::string_view stored, const std::filesystem::path& base);
bool is_existing_file(std::string_view stored, const std::filesystem::path& base);

} // namespace operations
