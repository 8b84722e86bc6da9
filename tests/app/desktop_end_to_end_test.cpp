// The program as a new user meets it on a desktop with xdg-utils but no
// browser, mailer or file manager set up: each opener answers an error that
// names the cause, and nothing is typed into the assistant's own input line.
// Run on a private X server by CTest (xvfb-run), with the real desktop layer
// and stand-ins for xdg-open and xdg-email first on PATH.

#include "app/program.h"

#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "gui/gui_command_handler.h"
#include "gui/gui_main.h"
#include "gui/output_pane.h"
#include "platform/linux_platform.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DesktopEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* chosen = std::getenv("KA_E2E_XVFB");
        if (chosen == nullptr || std::string(chosen) != "1" || std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "runs under xvfb-run only (the DesktopEndToEnd CTest entry)";
        }
        ASSERT_TRUE(temp_.isValid());
        root_ = temp_.path().toStdString();
        fs::create_directories(root_ / "program");
        fs::copy(fs::path(KA_PROJECT_SOURCE_DIR) / "data" / "json", root_ / "program" / "json",
                 fs::copy_options::recursive);
        const fs::path client = root_ / "Clients" / "Dupont";
        fs::create_directories(client);
        write_file(root_ / "program" / "json" / "folders.json",
                   R"([{"folder_name": "Dupont", "nickname": "Dupont", "folder_path": ")" +
                       client.string() + R"("}])");
        fs::create_directories(root_ / "work");
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(),
                 1);
        ::setenv("KA_LANG", "en", 1);
    }

    // xdg-open and xdg-email as xdg-utils behave with the given outcome.
    void launchers(const std::string& body)
    {
        for (const char* name : {"xdg-open", "xdg-email"}) {
            const fs::path tool = root_ / "bin" / name;
            write_file(tool, "#!/bin/sh\n" + body + "\n");
            fs::permissions(tool, fs::perms::owner_all);
        }
    }

    // Types the line into the window's input line and presses Enter, then
    // leaves the window 5 s to show the reply and to receive any stray key.
    static void type_command(gui::MainGUI& window, const QString& line)
    {
        window.input_entry()->setFocus();
        QTest::keyClicks(window.input_entry(), line);
        QTest::keyClick(window.input_entry(), Qt::Key_Return);
        QTest::qWait(5000);
    }

    // The output pane's text once it holds `part`, or as it is after a while.
    static std::string output_with(gui::MainGUI& window, const std::string& part)
    {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text = window.output_area()->toPlainText().toStdString();
            if (text.find(part) != std::string::npos) {
                break;
            }
            QTest::qWait(50);
        }
        return text;
    }

    void run(const std::function<void(gui::MainGUI&)>& session)
    {
        int argc = 1;
        char name[] = "ka_desktop_end_to_end_tests";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        core::SystemClock clock;
        core::SystemRandom random;
        core::SystemEnvironment environment;
        platform::LinuxPlatform desktop;
        {
            app::Program program(app::Seams{clock, random, environment, desktop}, root_ / "program",
                                 root_ / "work");
            gui::MainGUI::Services services = program.window_services();
            services.make_web_data_fetcher = nullptr; // no network here
            gui::MainGUI window(std::move(services));
            program.set_parent_window(window);
            window.build_ui();
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            session(window);
        }
    }

    QTemporaryDir temp_;
    fs::path root_;
};

TEST_F(DesktopEndToEnd, WithoutApplicationsEachOpenerNamesTheCause)
{
    launchers("echo \"$(basename \"$0\"): no method available for opening '$1'\" >&2\nexit 3");
    run([this](gui::MainGUI& window) {
        struct Case {
            const char* line;
            std::string cause;
        } cases[] = {
            {"gpt hello", "Error opening ChatGPT: xdg-open: no method available for opening "
                          "'https://chatgpt.com/'"},
            {"web github", "xdg-open: no method available for opening 'https://github.com"},
            {"mail", "Error opening the mail: xdg-email: no method available for opening ''"},
            {"dupont", "xdg-open: no method available for opening '" +
                           (root_ / "Clients" / "Dupont").string() + "'"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line);
            type_command(window, QString::fromUtf8(c.line));
            EXPECT_NE(output_with(window, c.cause).find(c.cause), std::string::npos);
            EXPECT_EQ(window.input_entry()->text(), QString());
        }
        // Only the lines typed ran: no stray Enter sent another.
        EXPECT_EQ(window.command_handler()->history(),
                  (std::vector<std::string>{"gpt hello", "web github", "mail", "dupont"}));
    });
}

// A launcher that says it succeeded while no browser window came up: the
// assistant still has the focus, and the prompt is not pasted into it.
TEST_F(DesktopEndToEnd, APromptIsNeverTypedIntoTheAssistant)
{
    launchers("exit 0");
    run([](gui::MainGUI& window) {
        type_command(window, "gpt hello");
        const std::string reply =
            "Error opening ChatGPT: the browser window did not come to the front";
        EXPECT_NE(output_with(window, reply).find(reply), std::string::npos);
        EXPECT_EQ(window.input_entry()->text(), QString());
        EXPECT_EQ(window.command_handler()->history(), std::vector<std::string>{"gpt hello"});
    });
}

} // namespace
