// A prompt sent for real on a private X server (run under xvfb-run by CTest):
// our process opens the "browser" through xdg-open, holds the clipboard, and
// sends Ctrl+V and Enter with XTEST; the stand-in browser, another process,
// tells what reached its text field.

#include "fixture.h"
#include "platform/linux_platform.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using operations_test::OperationsFixture;

class PromptEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only on the private server: on a desktop the keys would go to the
        // user's windows.
        const char* chosen = std::getenv("KA_E2E_XVFB");
        if (chosen == nullptr || std::string(chosen) != "1" || std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "runs under xvfb-run only (the PromptEndToEnd CTest entry)";
        }
        // xdg-open, finding no desktop and no handler, hands the address to
        // $BROWSER: the stand-in.
        const fs::path empty = make_dir("xdg-empty");
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
            ::setenv(name, empty.c_str(), 1);
        }
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY"}) {
            ::unsetenv(name);
        }
        ::setenv("BROWSER", KA_PROMPT_RECEIVER, 1);
        received = fixture.working_dir() / "received.txt";
        ::setenv("KA_PROMPT_RECEIVED", received.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    fs::path make_dir(const std::string& name)
    {
        return operations_test::make_dir(fixture.working_dir() / name);
    }

    // What the stand-in wrote, once it has: its address, then its text.
    std::string wait_for_received()
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(received) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream in(received, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    OperationsFixture fixture;
    fs::path received;
};

TEST_F(PromptEndToEnd, ThePromptReachesTheFieldOfAnotherProgram)
{
    int argc = 1;
    char name[] = "ka_operations_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    platform::LinuxPlatform desktop;
    operations::Operations ops(fixture.program_dir(), fixture.working_dir(), desktop,
                               fixture.replies, fixture.environment);

    const std::string prompt = "Résume l'été \"fiscal\" 2025 ; coûts 100 € 👍";
    EXPECT_EQ(ops.open_service_with_prompt(prompt, "Claude"),
              "Opened Claude and typed prompt: " + prompt);
    // No event loop runs from here on: the paste was served during the
    // operation's own pause, or not at all.
    EXPECT_EQ(wait_for_received(), "https://claude.ai/new/\n" + prompt);
}

} // namespace
