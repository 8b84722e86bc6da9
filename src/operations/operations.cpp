/*
 * Constructs Operations from the JSON catalogues beside the program and keeps them for the
 * object's lifetime. The constructors meet in one private constructor, which fixes the paths, then
 * loads the catalogues in turn; a failure there either becomes a StartupError or leaves an empty
 * table. Path and message calls are passed on to the free functions of paths.cpp and to the
 * message catalogue. Two tables can be read again later: the file table when it holds nothing
 * usable, and the client folders together with the keyword index derived from them.
 */
#include "operations/operations.h"

#include "core/logging.h"
#include "operations/paths.h"
#include "platform/platform.h"

#include <algorithm>
#include <system_error>

namespace operations {

namespace fs = std::filesystem;

namespace {

// weakly_canonical follows symbolic links and accepts a path whose last parts do not exist. On an
// error it returns an empty path, and the absolute path, cleaned up as text only, takes its place.
fs::path resolved_dir(const fs::path& dir)
{
    std::error_code ignored;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(dir), ignored);
    return canonical.empty() ? fs::absolute(dir).lexically_normal() : canonical;
}

std::vector<ClientFolder> read_client_folders(const fs::path& folders_json)
{
    try {
        return parse_client_folders(core::load_json_file(folders_json));
    } catch (const core::JsonFileError& error) {
        // Only absence counts as "no client folders"; a file that exists but cannot be read or
        // parsed still throws, so that it is not mistaken for an empty list.
        if (error.kind() == core::JsonFileErrorKind::NotFound) {
            return {};
        }
        throw;
    }
}

} // namespace

Operations::Operations(fs::path program_dir, fs::path working_dir, platform::Platform& platform,
                       ReplyBuilder& replies, core::Environment& environment)
    : Operations(std::move(program_dir), std::move(working_dir), platform, nullptr, &replies,
                 environment)
{
}

Operations::Operations(fs::path program_dir, fs::path working_dir, platform::Platform& platform,
                       const responses::Responses& responses, core::Environment& environment)
    : Operations(std::move(program_dir), std::move(working_dir), platform,
                 std::make_unique<ResponsesReplyBuilder>(responses), nullptr, environment)
{
}

// Exactly one of owned_replies and replies must be non-null, since replies_ binds to whichever is
// given. The initialisers rely on the members' declaration order: json_dir_ needs project_root_,
// and replies_ needs owned_replies_ already filled. current_dir_ keeps symbolic links while
// project_root_ resolves them: started through a link /opt/app to /srv/app2, websites.json is read
// under /opt/app/json and the other catalogues under /srv/app2/json.
Operations::Operations(fs::path program_dir, fs::path working_dir, platform::Platform& platform,
                       std::unique_ptr<ReplyBuilder> owned_replies, ReplyBuilder* replies,
                       core::Environment& environment)
    : project_root_(resolved_dir(program_dir)), json_dir_(project_root_ / "json"),
      base_files_json_(json_dir_ / "base_files.json"),
      current_dir_(fs::absolute(program_dir).lexically_normal()),
      websites_path_(current_dir_ / "json" / "websites.json"),
      folders_json_(json_dir_ / "folders.json"), working_dir_(fs::absolute(working_dir)),
      platform_(platform), environment_(environment), owned_replies_(std::move(owned_replies)),
      replies_(replies != nullptr ? *replies : *owned_replies_), messages_(json_dir_, environment)
{
    try {
        websites_ = core::load_json_file(websites_path_);
    } catch (const core::JsonFileError& error) {
        throw StartupError("Cannot load " + websites_path_.string() + ": " + error.what());
    }
    if (!websites_.is_object()) {
        throw StartupError("Cannot load " + websites_path_.string() +
                           ": the top level is not an object");
    }

    messages_._load_all_operations_messages();
    messages_.reload_operations_messages();
    // Set only when the file parsed but is not an object. A missing or unreadable message file
    // passes here, and the lookups answer with placeholders.
    if (!messages_.format_error().empty()) {
        throw StartupError("Cannot load " + (json_dir_ / "operations_messages.json").string() +
                           ": the top level is not an object");
    }

    try {
        folder_data_ = read_client_folders(folders_json_);
    } catch (const std::exception& error) {
        throw StartupError("Cannot load " + folders_json_.string() + ": " + error.what());
    }
    // Needs folder_data_ already filled, as the index is built from it.
    _build_keyword_index();

    try {
        simple_folder_data_ = load_folder_data(json_dir_, platform_);
    } catch (const std::exception& error) {
        throw StartupError("Cannot load " + (json_dir_ / "base_folders.json").string() + ": " +
                           error.what());
    }

    try {
        files_data_ = load_files_data(base_files_json_, platform_);
    } catch (const std::exception& error) {
        // Unlike the catalogues above, this failure does not stop the start: the empty table makes
        // get_files_data read the file again on its next call.
        files_data_.clear();
        core::logging::warning(std::string("[files] load_files_data() error at import-time: ") +
                               error.what());
    }

    settings_ = load_operations_settings(json_dir_);
}

fs::path Operations::resource_path(std::string_view relative_path) const
{
    return operations::resource_path(project_root_, relative_path);
}

core::Json Operations::load_json_resource(std::string_view relpath) const
{
    return operations::load_json_resource(project_root_, working_dir_, relpath);
}

std::string Operations::get_documents_dir() const
{
    return operations::get_documents_dir(platform_);
}

std::string Operations::get_desktop_dir() const
{
    return operations::get_desktop_dir(platform_);
}

std::string Operations::get_downloads_dir() const
{
    return operations::get_downloads_dir(platform_);
}

std::string Operations::get_dropbox_dir() const
{
    return operations::get_dropbox_dir(platform_);
}

std::string Operations::_expand_special_rel(std::string_view path_str) const
{
    return operations::_expand_special_rel(path_str, platform_);
}

void Operations::reload_operations_messages(std::optional<std::string> lang)
{
    messages_.reload_operations_messages(std::move(lang));
}

std::string Operations::get_msg(std::string_view category, std::string_view key,
                                const core::FormatArgs& args) const
{
    return messages_.get_msg(category, key, args);
}

const std::vector<FileEntry>& Operations::get_files_data()
{
    // none_of is true for an empty table too, so both "nothing loaded" and "every record has a
    // problem" lead to a new read. One usable record is enough to keep the table as it is. A new
    // read replaces the vector's contents, so references to entries from an earlier call do not
    // survive it.
    const auto usable = [](const FileEntry& entry) { return entry.problem.empty(); };
    if (std::none_of(files_data_.begin(), files_data_.end(), usable)) {
        files_data_ = load_files_data(base_files_json_, platform_);
    }
    return files_data_;
}

void Operations::_build_keyword_index()
{
    keyword_index_ = build_keyword_index(folder_data_);
}

void Operations::reload_folder_keywords()
{
    // The read finishes before the assignment, so a throw leaves the old table and its matching
    // index in place.
    folder_data_ = read_client_folders(folders_json_);
    _build_keyword_index();
}

} // namespace operations
