/*
 * Builds the disposable installation that the operations tests run in, and gives them short ways
 * to fill it and to read back what was opened. Construction creates the folders and the minimum
 * catalogues. Tests add their own files, then `make()` builds the Operations object over them. The
 * recording platform is shared by all objects a fixture makes, so its call list is cleared each
 * time.
 */
#include "fixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace operations_test {

namespace fs = std::filesystem;

void write_json(const fs::path& path, const core::Json& value)
{
    write_file(path, value.dump(2));
}

std::string make_dir(const fs::path& path)
{
    fs::create_directories(path);
    return path.string();
}

core::Json english_messages()
{
    return core::Json::parse(R"({
      "en": {
        "folder": {
          "not_found": "folder.not_found",
          "provide_valid": "folder.provide_valid",
          "opened": "folder.opened name={name}",
          "error_opening": "folder.error_opening name={name} error={error}",
          "path_invalid": "folder.path_invalid name={name}",
          "multiple_matches": "folder.multiple_matches\n{list}",
          "no_match": "folder.no_match name={name}",
          "missing_path": "folder.missing_path name={name}",
          "error_loading": "folder.error_loading error={error}"
        },
        "website": {
          "error_loading": "website.error_loading error={error}",
          "provide_valid": "website.provide_valid",
          "no_mapping": "website.no_mapping name={name}",
          "opened": "website.opened name={name}",
          "error_opening": "website.error_opening name={name} error={error}"
        }
      }
    })");
}

// The folders come first because the catalogues at the end are written into `json_dir()`. The
// known folders must point into the tree, so that home-relative paths never touch the real home.
OperationsFixture::OperationsFixture()
{
    fs::create_directories(json_dir());
    fs::create_directories(working_dir());
    make_dir(home() / "Documents");
    make_dir(home() / "Desktop");
    make_dir(home() / "Downloads");
    platform.set_known_folder(platform::KnownFolder::Home, home());
    platform.set_known_folder(platform::KnownFolder::Documents, home() / "Documents");
    platform.set_known_folder(platform::KnownFolder::Desktop, home() / "Desktop");
    platform.set_known_folder(platform::KnownFolder::Downloads, home() / "Downloads");
    write_catalogue("websites.json", core::Json::object());
    write_catalogue("operations_messages.json", english_messages());
}

void OperationsFixture::remove_catalogue(const std::string& name)
{
    fs::remove(json_dir() / name);
}

operations::Operations& OperationsFixture::make()
{
    // Replaces any earlier object, which leaves references from a previous `make()` dangling.
    ops_ = std::make_unique<operations::Operations>(program_dir(), working_dir(), platform, replies,
                                                    environment);
    // Drops whatever was recorded during construction, so tests can compare the call list exactly,
    // even with an empty one.
    platform.clear_calls();
    return *ops_;
}

operations::Operations& OperationsFixture::start_with_clients(const core::Json& records)
{
    write_catalogue("folders.json", records);
    return make();
}

std::vector<std::string> OperationsFixture::opened_paths() const
{
    std::vector<std::string> paths;
    for (const auto& call : platform.calls_of(platform::CallKind::OpenPath)) {
        // The path is the first argument of an OpenPath call. `at` throws if a call was recorded
        // without one, instead of reading past the end.
        paths.push_back(call.arguments.at(0));
    }
    return paths;
}

} // namespace operations_test
