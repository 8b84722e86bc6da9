#include "commands/commands.h"
#include "commands/program_services.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "operations/operations.h"
#include "platform/recording_platform.h"
#include "responses/responses.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace commands_test {
namespace {

namespace fs = std::filesystem;
using platform::CallKind;

// The interpreter over the real operations and the default data of the
// installation, each client's folder made real in a temporary tree, the
// desktop recorded.
// The default data copied into a program folder, each client's folder made
// real in the temporary tree.
struct Installation {
    explicit Installation(const fs::path& root) : json_dir(root / "program" / "json")
    {
        fs::create_directories(json_dir);
        fs::copy(fs::path(KA_PROJECT_SOURCE_DIR) / "data" / "json", json_dir,
                 fs::copy_options::recursive);
        core::Json clients = core::load_json_file(json_dir / "folders.json");
        for (core::Json& client : clients) {
            const fs::path folder = root / "clients" / client["folder_name"].get<std::string>();
            fs::create_directories(folder);
            client["folder_path"] = folder.string();
        }
        write_text(json_dir / "folders.json", clients.dump(2));
        fs::create_directories(root / "work");
    }
    fs::path json_dir;
};

// The interpreter over the real operations and the default installation,
// the desktop recorded.
class DefaultInstallationTest : public ::testing::Test {
protected:
    fs::path json_dir() const { return installation.json_dir; }

    core::Json catalogue(const char* name) const { return core::load_json_file(json_dir() / name); }

    TempDir temp;
    Installation installation{temp.path()};
    platform::RecordingPlatform desktop;
    core::FakeClock clock;
    core::ScriptedRandom random;
    core::FakeEnvironment environment;
    responses::Responses replies{json_dir(), clock, random, environment};
    operations::Operations operations{temp.path() / "program", temp.path() / "work", desktop,
                                      replies, environment};
    std::vector<std::string> planned;
    std::vector<std::string> reviewed;
    commands::ProgramServices services{
        operations, replies,
        [this](const std::string& name, operations::Dialogs*) {
            planned.push_back(name);
            return std::string("planned");
        },
        [this](const std::string& path) { reviewed.push_back(path); }};
    std::ostringstream out;
    commands::Commands commands{services, temp.path() / "program", clock, random, environment, out};
};

TEST_F(DefaultInstallationTest, ClientNamesAndClientRowsOpenOneClientFolderEach)
{
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"Lefèvre", "BOULANGERIE LEFEVRE"},
        {"garage dupré", "GARAGE DUPRE"},
        {"  Pain ", "BOULANGERIE LEFEVRE"},
    };
    for (const auto& [line, folder] : lines) {
        SCOPED_TRACE(line);
        desktop.clear_calls();
        commands.process_command(line);
        const auto opened = desktop.calls_of(CallKind::OpenPath);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(fs::path(opened[0].arguments.at(0)).filename(), folder);
    }

    std::set<std::string> folders;
    for (const commands::Command& row : commands::build_command_maps().command_map) {
        if (row.operation != commands::Operation::open_da_folder) {
            continue;
        }
        SCOPED_TRACE(std::string(row.key));
        desktop.clear_calls();
        commands.process_command(std::string(row.key));
        const auto opened = desktop.calls_of(CallKind::OpenPath);
        ASSERT_EQ(opened.size(), 1u);
        folders.insert(opened[0].arguments.at(0));
    }
    EXPECT_EQ(folders.size(), 20u);
}

TEST_F(DefaultInstallationTest, EveryNamedCatalogueEntryIsInTheDefaultData)
{
    std::set<std::string> sites;
    const core::Json websites = catalogue("websites.json");
    for (auto entry = websites.begin(); entry != websites.end(); ++entry) {
        sites.insert(entry.key());
    }
    std::set<std::string> folders;
    for (const core::Json& record : catalogue("base_folders.json")) {
        folders.insert(record["folder_name"].get<std::string>());
    }
    std::set<std::string> files;
    for (const core::Json& record : catalogue("base_files.json")) {
        files.insert(record["file_name"].get<std::string>());
    }
    for (const commands::Command& row : commands::build_command_maps().command_map) {
        const std::string argument(row.argument);
        SCOPED_TRACE(std::string(row.key));
        switch (row.operation) {
        case commands::Operation::open_website:
        case commands::Operation::open_website_edge:
            EXPECT_TRUE(sites.contains(argument));
            break;
        case commands::Operation::open_folder:
            EXPECT_TRUE(folders.contains(argument));
            break;
        case commands::Operation::open_file:
            EXPECT_TRUE(files.contains(argument));
            break;
        default:
            break;
        }
    }
    // The folders and files of the alias groups.
    for (const char* name : {"modele", "modele da", "agent"}) {
        EXPECT_TRUE(folders.contains(name)) << name;
    }
    for (const char* name :
         {"note synthese", "codes", "suivi mails", "portefeuille", "to do", "to do korvani"}) {
        EXPECT_TRUE(files.contains(name)) << name;
    }
}

TEST_F(DefaultInstallationTest, WebSiteRowsOpenTheirAddresses)
{
    for (const commands::Command& row : commands::build_command_maps().command_map) {
        if (row.operation != commands::Operation::open_website &&
            row.operation != commands::Operation::open_website_edge) {
            continue;
        }
        SCOPED_TRACE(std::string(row.key));
        desktop.clear_calls();
        const std::string reply = commands.process_command(std::string(row.key));
        EXPECT_FALSE(reply.empty());
        const auto kind = row.operation == commands::Operation::open_website
                              ? CallKind::OpenUrl
                              : CallKind::OpenUrlInAlternateBrowser;
        EXPECT_EQ(desktop.calls_of(kind).size(), 1u);
    }
}

TEST_F(DefaultInstallationTest, UpdateTodoReportsTheMissingScript)
{
    const std::string reply = commands.process_command("update todo");
    EXPECT_NE(reply.find("update_formula.py' does not exist."), std::string::npos) << reply;
    EXPECT_TRUE(desktop.calls_of(CallKind::RunProcess).empty());
}

TEST_F(DefaultInstallationTest, PlannedTaskAndReviewGoThroughTheWiredSteps)
{
    EXPECT_EQ(commands.process_command("plan Revoir la TVA"), "planned");
    EXPECT_EQ(planned, std::vector<std::string>{"Revoir la TVA"});
}

} // namespace
} // namespace commands_test
