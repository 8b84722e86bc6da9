#include "fixture.h"
#include "operations/settings.h"

#include <gtest/gtest.h>

namespace {

using operations::load_operations_settings;
using operations::OperationsSettings;
using operations_test::LogCapture;
using operations_test::TempDir;
using operations_test::write_file;

TEST(OperationsSettings, MissingFileGivesTheDefaultsQuietly)
{
    TempDir dir;
    LogCapture log;
    const OperationsSettings settings = load_operations_settings(dir.path());
    EXPECT_EQ(settings.script_interpreter, "python3");
    EXPECT_EQ(settings.service_hosts, OperationsSettings::default_service_hosts());
    EXPECT_EQ(settings.service_hosts.size(), 8u);
    EXPECT_TRUE(log.lines_with("operations_settings.json").empty());
}

TEST(OperationsSettings, UsableEntriesApplyAndTheOthersAreLogged)
{
    TempDir dir;
    write_file(dir.path() / "operations_settings.json", R"({
      "script_interpreter": "/opt/python/bin/python3.12",
      "service_hosts": {
        "gpt": "chat.example.org",
        "claude": "claude.example:8443",
        "gemini": "evil.example/path?x=",
        "google": "user@host",
        "deep": "-x",
        "pappers": "host:",
        "chatgpt": "chat.example.org",
        "mistral": 5
      }
    })");
    LogCapture log;
    const OperationsSettings settings = load_operations_settings(dir.path());
    EXPECT_EQ(settings.script_interpreter, "/opt/python/bin/python3.12");
    auto expected = OperationsSettings::default_service_hosts();
    expected["gpt"] = "chat.example.org";
    expected["claude"] = "claude.example:8443";
    EXPECT_EQ(settings.service_hosts, expected);
    for (const char* refused :
         {"service_hosts.gemini", "service_hosts.google", "service_hosts.deep",
          "service_hosts.pappers", "no service 'chatgpt'", "service_hosts.mistral"}) {
        EXPECT_EQ(log.lines_with(refused).size(), 1u) << refused;
    }
}

TEST(OperationsSettings, BrokenFileIsLoggedAndGivesTheDefaults)
{
    for (const char* text :
         {"{", "[]", R"({"script_interpreter": ""})", R"({"service_hosts": ["gpt"]})"}) {
        TempDir dir;
        write_file(dir.path() / "operations_settings.json", text);
        LogCapture log;
        const OperationsSettings settings = load_operations_settings(dir.path());
        EXPECT_EQ(settings.script_interpreter, "python3") << text;
        EXPECT_EQ(settings.service_hosts, OperationsSettings::default_service_hosts()) << text;
        EXPECT_EQ(log.lines_with("operations_settings.json").size(), 1u) << text;
    }
}

TEST(OperationsSettings, TheOperationsReadThemAtStart)
{
    operations_test::OperationsFixture fixture;
    fixture.write_catalogue("operations_settings.json",
                            core::Json::parse(R"({"script_interpreter": "python3.11"})"));
    EXPECT_EQ(fixture.make().settings().script_interpreter, "python3.11");
}

} // namespace
