// The operations' replies over the real desktop layer, with stand-ins for the
// launchers first on PATH: a reply says "opened" only when the launcher did.

#include "fixture.h"
#include "platform/linux_platform.h"
#include "platform/platform_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;
using operations_test::OperationsFixture;
using operations_test::write_file;

// Runs the openers through `LinuxPlatform` and real child processes. The fixture still supplies
// the folders, the catalogues and the recording reply builder, but its own recording platform is
// not used.
class DesktopReplies : public platform_test::TempDirTest {
protected:
    // The steps depend on each other: the base class sets up `dir_` first, then the environment
    // points at the scripts, then the catalogues are written, and the Operations object comes last
    // so that it starts with all of them in place.
    void SetUp() override
    {
        TempDirTest::SetUp();
        const char* path = std::getenv("PATH");
        set_env("PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        set_env("KA_ALT_BROWSER", "firefox");
        client = fixture.dir("Clients/Dupont");
        // One client record serves three commands: the main folder, the TVA folder and the
        // reporting folder all point at the same existing directory, so path checks pass and only
        // the launcher decides the outcome.
        fixture.write_catalogue("folders.json",
                                core::Json::array({{{"folder_name", "Dupont"},
                                                    {"folder_path", client},
                                                    {"chemin_TVA", client},
                                                    {"chemin_reporting", client}}}));
        fixture.write_catalogue(
            "base_folders.json",
            core::Json::array({{{"folder_name", "docs"}, {"folder_path", client}}}));
        // The file must really exist, otherwise `open_file` would answer about an invalid path
        // before reaching a launcher.
        tarifs = (fs::path(client) / "tarifs.xlsx").string();
        write_file(tarifs, "x");
        fixture.write_catalogue("base_files.json", core::Json::array({{{"file_name", "tarifs"},
                                                                       {"file_path", tarifs}}}));
        fixture.write_catalogue("websites.json", {{"impots", "https://impots.example/"}});
        // Built by hand instead of with `fixture.make()`, which would pass the recording platform
        // and start no process.
        ops =
            std::make_unique<operations::Operations>(fixture.program_dir(), fixture.working_dir(),
                                                     desktop, fixture.replies, fixture.environment);
    }

    // Every launcher the openers use, with the same behaviour.
    void launchers(const std::string& body)
    {
        for (const char* name : {"xdg-open", "xdg-email", "firefox"}) {
            write_script(fs::path("bin") / name, "#!/bin/sh\n" + body + "\n");
        }
    }

    OperationsFixture fixture;
    // The wait is 300 ms, far shorter than the three seconds of the sleeping script, so that
    // script is still running when the wait ends. This member is declared before `ops`, so it is
    // destroyed after the object that uses it.
    platform::LinuxPlatform desktop{
        platform::LinuxPlatform::Options{std::chrono::milliseconds(300)}};
    std::unique_ptr<operations::Operations> ops;
    std::string client;
    std::string tarifs;
};

TEST_F(DesktopReplies, EachOpenerAnswersWithTheLaunchersOutcome)
{
    // The failing script prints this line on standard error, and the expected replies quote it,
    // which proves that the launcher's own message reaches the user.
    const std::string reason = "xdg-open: no method available for opening";
    // Pairs one command with its two possible replies. The failure text for reporting carries no
    // reason, unlike the others: a single partial match there goes through the waiting folder
    // viewer, whose non-zero exit is reported without its output.
    struct Case {
        const char* command;
        std::function<std::string()> run;
        std::string opened;
        std::string failed;
    } cases[] = {
        {"da", [&] { return ops->open_da_folder("dupont"); },
         "SUCCESS[folder.opened name=Dupont][(" + client + ")]",
         "ERROR[folder.error_opening name=Dupont error=" + reason + "]"},
        {"folder", [&] { return ops->open_folder("docs"); },
         "SUCCESS[folder.opened name=docs][(" + client + ")]",
         "ERROR[folder.error_opening name=docs error=" + reason + "]"},
        {"tva", [&] { return ops->open_tva("dupont"); },
         "SUCCESS[opened the folder 'Dupont'][(" + client + ")]",
         "ERROR[Error while opening 'Dupont': " + reason + "]"},
        {"reporting, one partial match", [&] { return ops->open_reporting("dup"); },
         "SUCCESS[I found and opened 'Dupont'][(" + client + ")]",
         "ERROR[Error while opening 'Dupont'.]"},
        {"file", [&] { return ops->open_file("tarifs"); },
         "SUCCESS[opened the file 'tarifs'][(" + tarifs + ")]",
         "ERROR[Error while opening 'tarifs': " + reason + "]"},
        {"web", [&] { return ops->open_website("impots"); },
         "SUCCESS[website.opened name=impots][(https://impots.example/)]",
         "ERROR[website.error_opening name=impots error=" + reason + "]"},
        {"alternate browser", [&] { return ops->open_website_edge("impots"); },
         "SUCCESS[website.opened name=impots][(https://impots.example/)]",
         "ERROR[website.error_opening name=impots error=" + reason + "]"},
        {"mail", [&] { return ops->open_mail(); }, "SUCCESS[opened a new mail][(Outlook)]",
         "ERROR[Error opening the mail: " + reason + "]"},
    };
    struct Launcher {
        std::string body;
        bool opens;
    } behaviours[] = {
        {"echo '" + reason + "' >&2\nexit 3", false},
        {"exit 0", true},
        // Still running when the wait ends: it runs the application itself.
        {"sleep 3", true},
    };
    for (const auto& launcher : behaviours) {
        // The scripts are rewritten before each round, so all eight commands meet the same
        // behaviour: exit 3 expects `failed`, while exit 0 and a script still running both expect
        // `opened`.
        launchers(launcher.body);
        for (const auto& c : cases) {
            // Names the command and script body in any failure, since every combination shares one
            // assertion.
            SCOPED_TRACE(std::string(c.command) + " / " + launcher.body);
            EXPECT_EQ(c.run(), launcher.opens ? c.opened : c.failed);
        }
    }
}

} // namespace
