#pragma once

#include "core/environment.h"
#include "core/json_file.h"
#include "operations/operations.h"
#include "platform/recording_platform.h"
#include "support/fake_environment.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace operations_test {

using ka_test::LogCapture;
using ka_test::TempDir;
using ka_test::write_file;

// Replies that show exactly which texts reached the reply builders.
class RecordingReplies : public operations::ReplyBuilder {
public:
    std::string get_success_response(const std::string& action, const std::string& details) override
    {
        return "SUCCESS[" + action + "][" + details + "]";
    }
    std::string get_error_response(const std::string& error_type) override
    {
        return "ERROR[" + error_type + "]";
    }
};

void write_json(const std::filesystem::path& path, const core::Json& value);
// Creates a folder (and its parents) and returns its path as text.
std::string make_dir(const std::filesystem::path& path);

// English message texts that name their fields, so a test sees both the
// entry chosen and the values it was given.
core::Json english_messages();

// A program folder, a working folder and a home folder (with Documents,
// Desktop and Downloads) in a temporary tree, the recording platform
// pointed at them, and the default catalogues: a web-site catalogue and the
// messages. Tests add the catalogues they need, then call make().
class OperationsFixture {
public:
    OperationsFixture();

    std::filesystem::path program_dir() const { return temp_.path() / "program"; }
    std::filesystem::path json_dir() const { return program_dir() / "json"; }
    std::filesystem::path working_dir() const { return temp_.path() / "work"; }
    std::filesystem::path home() const { return temp_.path() / "home"; }
    std::filesystem::path tree() const { return temp_.path() / "tree"; }

    void write_catalogue(const std::string& name, const core::Json& value)
    {
        write_json(json_dir() / name, value);
    }
    void remove_catalogue(const std::string& name);

    operations::Operations& make();
    // Writes folders.json, then make().
    operations::Operations& start_with_clients(const core::Json& records);
    // Creates a folder of the temporary tree and returns its path.
    std::string dir(const std::string& name) const { return make_dir(tree() / name); }
    operations::Operations& ops() { return *ops_; }

    std::vector<std::string> opened_paths() const;

    platform::RecordingPlatform platform;
    RecordingReplies replies;
    core::FakeEnvironment environment;

private:
    TempDir temp_;
    std::unique_ptr<operations::Operations> ops_;
};

} // namespace operations_test
