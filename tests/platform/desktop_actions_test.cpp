#include "platform/linux_platform.h"

#include "platform_fixture.h"

#include <functional>

namespace {

using platform::LinuxPlatform;

// The desktop tools are stand-ins placed first on PATH; each writes the
// arguments it received to a log file.
class DesktopActions : public platform_test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const char* path = std::getenv("PATH");
        set_env("PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        set_env("KA_ALT_BROWSER", std::nullopt);
    }
    std::filesystem::path tool(const std::string& name)
    {
        return write_recording_tool("bin/" + name, dir_ / (name + ".log"));
    }
    std::optional<std::string> log_of(const std::string& name)
    {
        return wait_for_file(dir_ / (name + ".log"));
    }
    LinuxPlatform platform_;
};

TEST_F(DesktopActions, OpenPathHandsAnAbsolutePathToXdgOpen)
{
    tool("xdg-open");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    struct Case {
        std::filesystem::path path;
        std::string received;
    } cases[] = {
        {dir_ / "Relevé 2025.pdf", (dir_ / "Relevé 2025.pdf").string()},
        // Taken for an option if passed as it is.
        {"-rapport.xlsx", (dir_ / "-rapport.xlsx").string()},
        {"sous dossier/x;y.txt", (dir_ / "sous dossier/x;y.txt").string()},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir_ / "xdg-open.log");
        EXPECT_TRUE(platform_.open_path(c.path).ok) << c.path;
        EXPECT_EQ(log_of("xdg-open"), c.received + "\n");
    }
    std::filesystem::current_path(previous);
}

TEST_F(DesktopActions, OpenUrlHandsTheAddressUnchanged)
{
    tool("xdg-open");
    const std::string url = "https://example.org/recherche?q=café&x=1 2";
    EXPECT_TRUE(platform_.open_url(url).ok);
    EXPECT_EQ(log_of("xdg-open"), url + "\n");
}

TEST_F(DesktopActions, AddressesThatWouldReadAsOptionsAreRefused)
{
    tool("xdg-open");
    tool("firefox");
    for (const char* url : {"--help", "-", ""}) {
        EXPECT_FALSE(platform_.open_url(url).ok) << url;
        EXPECT_FALSE(platform_.open_url_in_alternate_browser(url).ok) << url;
    }
    EXPECT_FALSE(platform_.open_path("").ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "xdg-open.log"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "firefox.log"));
}

TEST_F(DesktopActions, ComposeMailStartsXdgEmailWithoutAnAddress)
{
    tool("xdg-email");
    EXPECT_TRUE(platform_.compose_mail().ok);
    EXPECT_EQ(log_of("xdg-email"), "");
}

TEST_F(DesktopActions, MissingToolIsAFailureWithItsName)
{
    set_env("PATH", (dir_ / "bin").string());
    const auto result = platform_.open_url("https://example.org");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("xdg-open"), std::string::npos) << result.error;
    EXPECT_FALSE(platform_.compose_mail().ok);
    const auto shown = platform_.show_folder(dir_);
    EXPECT_FALSE(shown.started);
    EXPECT_NE(shown.error.find("xdg-open"), std::string::npos) << shown.error;
}

TEST_F(DesktopActions, ShowFolderWaitsAndReportsTheExitStatus)
{
    struct Case {
        std::string body;
        int exit_code;
    } cases[] = {{"exit 0", 0}, {"exit 4", 4}};
    for (const auto& c : cases) {
        write_script("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" +
                                         (dir_ / "shown").string() + "'\n" + c.body + "\n");
        const auto result = platform_.show_folder(dir_ / "Clients" / "-Dupont");
        EXPECT_TRUE(result.started) << result.error;
        EXPECT_FALSE(result.running);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.succeeded(), c.exit_code == 0);
        // Waited for: the launcher's work is done when the call returns.
        EXPECT_EQ(read_file(dir_ / "shown"), (dir_ / "Clients" / "-Dupont").string());
    }
}

TEST_F(DesktopActions, ShowFolderLeavesALongLauncherRunning)
{
    // Like xdg-open in a bare session, which runs the file manager itself.
    const auto marker = dir_ / "still-alive";
    write_script("bin/xdg-open", "#!/bin/sh\nsleep 1\nprintf yes > '" + marker.string() + "'\n");
    LinuxPlatform platform(LinuxPlatform::Options{std::chrono::milliseconds(100)});
    const auto result = platform.show_folder(dir_);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.running);
    EXPECT_TRUE(result.succeeded());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(wait_for_file(marker), "yes") << "the launcher was killed";
}

// Every opener under the one launcher policy: the launcher's status within
// the wait decides, with its reason; one still running has the application up.
TEST_F(DesktopActions, EachOpenerFailsWhenItsLauncherFailsAndSaysWhy)
{
    LinuxPlatform platform(LinuxPlatform::Options{std::chrono::milliseconds(300)});
    set_env("KA_ALT_BROWSER", "firefox");
    const std::string url = "https://example.org/a b";
    const auto document = dir_ / "Relevé 2025.pdf";
    struct Opener {
        std::string launcher;
        std::function<platform::ActionResult()> open;
        std::string target;
    };
    const Opener openers[] = {
        {"xdg-open", [&] { return platform.open_path(document); }, "'" + document.string() + "'"},
        {"xdg-open", [&] { return platform.open_url(url); }, "'" + url + "'"},
        {"firefox", [&] { return platform.open_url_in_alternate_browser(url); }, "'" + url + "'"},
        {"xdg-email", [&] { return platform.compose_mail(); }, "a new mail"},
    };
    struct Case {
        std::string body;
        std::function<std::string(const Opener&)> error; // empty: opened
    };
    const Case cases[] = {
        {"printf 'Warning: ignored\\nxdg-open: no method available for opening\\n\\n' >&2\n"
         "exit 3",
         [](const Opener&) { return "xdg-open: no method available for opening"; }},
        {"exit 3",
         [](const Opener& o) {
             return o.launcher.starts_with("xdg-")
                        ? "no application is set up to open " + o.target
                        : "'" + o.launcher + "' could not open " + o.target + " (exit status 3)";
         }},
        {"exit 4",
         [](const Opener& o) {
             return "'" + o.launcher + "' could not open " + o.target + " (exit status 4)";
         }},
        {"kill -TERM $$",
         [this](const Opener& o) {
             const std::string program =
                 o.launcher == "firefox" ? (dir_ / "bin" / "firefox").string() : o.launcher;
             return "'" + program + "' was stopped by signal 15";
         }},
        {"exit 0", {}},
        // Still running past the wait: it runs the application itself.
        {"sleep 5", {}},
    };
    for (const auto& c : cases) {
        for (const auto& opener : openers) {
            SCOPED_TRACE(opener.launcher + ": " + c.body);
            write_script("bin/" + opener.launcher, "#!/bin/sh\n" + c.body + "\n");
            const auto started = std::chrono::steady_clock::now();
            const platform::ActionResult result = opener.open();
            EXPECT_EQ(result.ok, !c.error);
            EXPECT_EQ(result.error, c.error ? c.error(opener) : "");
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
        }
    }
}

TEST_F(DesktopActions, ALauncherLeftRunningIsNeitherKilledNorTheCallersWait)
{
    const auto marker = dir_ / "still-alive";
    write_script("bin/xdg-open",
                 "#!/bin/sh\nsleep 1\nprintf yes > '" + marker.string() + "'\nexit 3\n");
    LinuxPlatform platform(LinuxPlatform::Options{std::chrono::milliseconds(100)});
    EXPECT_TRUE(platform.open_url("https://example.org").ok);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(wait_for_file(marker), "yes") << "the launcher was killed";
}

TEST_F(DesktopActions, AlternateBrowserIsTheFirstInstalledCandidate)
{
    set_env("PATH", (dir_ / "bin").string());
    tool("google-chrome");
    tool("firefox");
    tool("chromium-browser");
    const auto browser = platform::find_alternate_browser();
    EXPECT_EQ(browser.program, (dir_ / "bin" / "chromium-browser").string());

    EXPECT_TRUE(platform_.open_url_in_alternate_browser("https://impots.gouv.fr/").ok);
    EXPECT_EQ(log_of("chromium-browser"), "https://impots.gouv.fr/\n");
}

TEST_F(DesktopActions, AlternateBrowserChosenByTheUser)
{
    set_env("PATH", (dir_ / "bin").string());
    tool("chromium");
    tool("firefox");
    const auto own = write_recording_tool("elsewhere/my browser", dir_ / "mine.log");
    struct Case {
        std::string chosen;
        std::string found;
    } cases[] = {
        {"firefox", (dir_ / "bin" / "firefox").string()},
        {own.string(), own.string()},
        {"", (dir_ / "bin" / "chromium").string()}, // empty: not chosen
    };
    for (const auto& c : cases) {
        set_env("KA_ALT_BROWSER", c.chosen);
        EXPECT_EQ(platform::find_alternate_browser().program, c.found) << c.chosen;
    }
    set_env("KA_ALT_BROWSER", own.string());
    EXPECT_TRUE(platform_.open_url_in_alternate_browser("https://example.org").ok);
    EXPECT_EQ(wait_for_file(dir_ / "mine.log"), "https://example.org\n");
}

TEST_F(DesktopActions, NoAlternateBrowserIsAClearFailure)
{
    set_env("PATH", (dir_ / "bin").string());
    std::filesystem::create_directories(dir_ / "bin");
    auto result = platform_.open_url_in_alternate_browser("https://example.org");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no alternate browser found"), std::string::npos);
    EXPECT_NE(result.error.find("microsoft-edge"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("KA_ALT_BROWSER"), std::string::npos) << result.error;

    // A choice that names nothing runnable is not replaced by another browser.
    tool("firefox");
    set_env("KA_ALT_BROWSER", "edge-not-here");
    result = platform_.open_url_in_alternate_browser("https://example.org");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("'edge-not-here' (KA_ALT_BROWSER)"), std::string::npos)
        << result.error;
}

} // namespace
