#include "fixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace operations_test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "ka-operations-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void write_json(const fs::path& path, const core::Json& value)
{
    write_text(path, value.dump(2));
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
    ops_ = std::make_unique<operations::Operations>(program_dir(), working_dir(), platform, replies,
                                                    environment);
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
        paths.push_back(call.arguments.at(0));
    }
    return paths;
}

} // namespace operations_test

#include "core/logging.h"

namespace operations_test {

LogCapture::LogCapture() : lines_(std::make_shared<std::vector<std::string>>())
{
    core::logging::set_sink([lines = lines_](std::string_view line) { lines->emplace_back(line); });
}

LogCapture::~LogCapture()
{
    core::logging::set_sink({});
}

std::vector<std::string> LogCapture::lines_with(const std::string& part) const
{
    std::vector<std::string> found;
    for (const std::string& line : *lines_) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

} // namespace operations_test
