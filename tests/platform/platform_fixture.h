#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace platform_test {

// A fresh folder under the system's temporary folder, removed afterwards, and
// environment variables restored to what they were.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ka-platform-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = std::filesystem::canonical(pattern);
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void set_env(const std::string& name, const std::optional<std::string>& value)
    {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    // An executable file with the given text (a script with its shebang).
    std::filesystem::path write_script(const std::filesystem::path& relative,
                                       const std::string& text)
    {
        const auto path = dir_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // A stand-in for a desktop tool: writes each of its arguments on a line
    // of `log`.
    std::filesystem::path write_recording_tool(const std::filesystem::path& relative,
                                               const std::filesystem::path& log)
    {
        return write_script(relative, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                      "done > '" +
                                          log.string() + ".part'\n/bin/mv '" + log.string() +
                                          ".part' '" + log.string() + "'\n");
    }

    static std::string read_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The file's text once it exists; nullopt when it does not appear within
    // a generous delay (the tools we start detached write it on their own).
    static std::optional<std::string> wait_for_file(const std::filesystem::path& path)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            if (std::filesystem::exists(path)) {
                return read_file(path);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    std::filesystem::path dir_;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace platform_test
