/*
 * Checks how a prompt is sent to a web service: open the page, pause, put the text on the
 * clipboard, ask who has the keyboard focus, paste, pause, press Enter. The platform only records
 * its calls, and RecordingWait merges them with the pauses into one list of strings, so a test can
 * compare the whole sequence and see where a failure cut it short. The last two tests leave the
 * recorder aside and time the real QtEventLoopWait, with and without a Qt application.
 */
#include "fixture.h"
#include "operations/prompts.h"
#include "recording_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

namespace {

using operations_test::OperationsFixture;
using operations_test::RecordingWait;
using platform::ActionResult;
using platform::CallKind;

class Prompts : public ::testing::Test {
protected:
    // Built on the first call and given the recording wait before the test sees it, so pauses are
    // logged instead of slept. The pointer does not own the object.
    operations::Operations& ops()
    {
        if (ops_ == nullptr) {
            ops_ = &fixture.make();
            ops_->set_event_loop_wait(wait);
        }
        return *ops_;
    }

    OperationsFixture fixture;
    // Must stay below fixture: it keeps a reference to fixture.platform, and members are built in
    // the order of declaration and destroyed in reverse.
    RecordingWait wait{fixture.platform};
    operations::Operations* ops_ = nullptr;
};

TEST_F(Prompts, EveryServiceOpensItsPageThenPastesAndSubmits)
{
    struct Case {
        const char* service;
        const char* address;
        const char* name;
    };
    // The key typed by the user and the name in the reply differ: "Deep" opens the page announced
    // as "Deepseek". "gpt" and "GPT" are both accepted.
    for (const Case& c : {Case{"gpt", "https://chatgpt.com/", "ChatGPT"},
                          Case{"GPT", "https://chatgpt.com/", "ChatGPT"},
                          Case{"mistral", "https://mistral.ai/fr", "Mistral"},
                          Case{"gemini", "https://gemini.google.com/", "Gemini"},
                          Case{"Google", "https://www.google.fr/", "Google"},
                          Case{"claude", "https://claude.ai/new/", "Claude"},
                          Case{"Deep", "https://chat.deepseek.com/", "Deepseek"},
                          Case{"perplexity", "https://www.perplexity.ai/", "Perplexity"},
                          Case{"pappers", "https://www.pappers.fr/", "Pappers"}}) {
        SCOPED_TRACE(c.service);
        // A recorder of its own for each service: the shared one would still hold the lines of the
        // services before.
        RecordingWait timeline(fixture.platform);
        ops().set_event_loop_wait(timeline);
        EXPECT_EQ(ops().open_service_with_prompt("bilan 2025", c.service),
                  std::string("Opened ") + c.name + " and typed prompt: bilan 2025");
        // The clipboard is set before the focus is asked for, so the text is already there if the
        // keys cannot be sent. Each pause first collects the platform calls made so far, which
        // puts "open_url" ahead of "wait 4000"; "send_enter" is collected by timeline() itself.
        EXPECT_EQ(timeline.timeline(),
                  (std::vector<std::string>{std::string("open_url ") + c.address, "wait 4000",
                                            "set_clipboard_text bilan 2025", "keyboard_focus",
                                            "send_paste", "wait 500", "send_enter"}));
        // The next recorder starts counting at call 0 and would otherwise list this service's
        // calls again.
        fixture.platform.clear_calls();
    }
}

TEST_F(Prompts, UnknownServiceIsQuotedAsTypedAndNothingHappens)
{
    // Names are not trimmed or guessed: " gpt" fails where "gpt" works, and so does the display
    // name "ChatGPT". An empty name is quoted as ''.
    for (const char* service : {"chatgpt", "ChatGPT", "Deepseek", "", " gpt"}) {
        EXPECT_EQ(ops().open_service_with_prompt("question", service),
                  std::string("Service '") + service + "' non reconnu.");
    }
    EXPECT_TRUE(fixture.platform.calls().empty());
    EXPECT_TRUE(wait.waits().empty());
}

TEST_F(Prompts, ThePromptIsPastedAndEchoedUnchanged)
{
    // An empty prompt is still sent, and outer blanks, line breaks and characters special to an
    // address pass through untouched.
    for (const std::string& prompt :
         {std::string(), std::string("  deux lignes\n\"citées\" l'été 👍  "),
          std::string("?q=1&x=<script>")}) {
        EXPECT_EQ(ops().open_service_with_prompt(prompt, "claude"),
                  "Opened Claude and typed prompt: " + prompt);
        EXPECT_EQ(fixture.platform.clipboard_text(), prompt);
    }
    // The prompt travels by the clipboard only: even "?q=1&x=<script>" adds nothing to the
    // address.
    for (const auto& call : fixture.platform.calls_of(CallKind::OpenUrl)) {
        EXPECT_EQ(call.arguments.at(0), "https://claude.ai/new/");
    }
}

TEST_F(Prompts, NoBrowserStopsBeforeAnyKeyIsSent)
{
    fixture.platform.set_result(CallKind::OpenUrl, ActionResult::failure("xdg-open not found"));
    EXPECT_EQ(ops().open_service_with_prompt("question", "gpt"),
              "Error opening ChatGPT: xdg-open not found");
    // The sequence ends at the failed call, before the 4000 ms pause and before the clipboard is
    // touched.
    EXPECT_EQ(wait.timeline(), (std::vector<std::string>{"open_url https://chatgpt.com/"}));
}

// When the browser did not take the focus, the window in front is ours: its
// input line would receive the prompt, and Enter would run it as a command.
TEST_F(Prompts, NoKeyIsSentUnlessAnotherProgramHasTheFocus)
{
    using platform::KeyboardFocus;
    // Only the unknown focus tells the user to paste by hand, though the clipboard is set in both
    // cases.
    struct Case {
        KeyboardFocus focus;
        std::string reply;
    } cases[] = {
        {KeyboardFocus::this_program(),
         "Error opening ChatGPT: the browser window did not come to the front"},
        {KeyboardFocus::unknown("no X11 display: DISPLAY is not set"),
         "Error opening ChatGPT: cannot tell which window has the keyboard focus (no X11 "
         "display: DISPLAY is not set); the prompt is on the clipboard: paste it with Ctrl+V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        RecordingWait timeline(fixture.platform);
        ops().set_event_loop_wait(timeline);
        fixture.platform.set_keyboard_focus(c.focus);
        EXPECT_EQ(ops().open_service_with_prompt("bilan 2025", "gpt"), c.reply);
        EXPECT_EQ(timeline.timeline(),
                  (std::vector<std::string>{"open_url https://chatgpt.com/", "wait 4000",
                                            "set_clipboard_text bilan 2025", "keyboard_focus"}));
        fixture.platform.clear_calls();
    }
}

TEST_F(Prompts, WithoutSyntheticKeysThePromptStaysOnTheClipboard)
{
    fixture.platform.set_result(CallKind::SendPaste,
                                ActionResult::failure("no X11 display: DISPLAY is not set"));
    EXPECT_EQ(ops().open_service_with_prompt("question", "perplexity"),
              "Error opening Perplexity: cannot send the keys (no X11 display: DISPLAY is not "
              "set); the prompt is on the clipboard: paste it with Ctrl+V");
    EXPECT_EQ(fixture.platform.clipboard_text(), "question");
    // After a failed paste, Enter would submit a field without the prompt.
    EXPECT_TRUE(fixture.platform.calls_of(CallKind::SendEnter).empty());
}

TEST_F(Prompts, OtherFailuresNameTheStepThatFailed)
{
    fixture.platform.set_result(CallKind::SendEnter, ActionResult::failure("refused"));
    EXPECT_EQ(ops().open_service_with_prompt("question", "gemini"),
              "Error opening Gemini: cannot press Enter (refused); the prompt is pasted: press "
              "Enter to send it");
    // The clipboard step comes before Enter, so its failure decides the second reply whatever
    // Enter would return.
    fixture.platform.set_result(CallKind::SetClipboardText,
                                ActionResult::failure("no clipboard: the display offers none"));
    // Drops the first send's calls, which include a paste and would break the last check. The
    // results set above stay in force.
    fixture.platform.clear_calls();
    EXPECT_EQ(ops().open_service_with_prompt("question", "gemini"),
              "Error opening Gemini: cannot set the clipboard: no clipboard: the display offers "
              "none");
    EXPECT_TRUE(fixture.platform.calls_of(CallKind::SendPaste).empty());
}

TEST_F(Prompts, HostsComeFromTheSettings)
{
    auto settings = ops().settings();
    settings.service_hosts["gpt"] = "chat.example.org";
    settings.service_hosts["mistral"] = "127.0.0.1:8080";
    ops().set_settings(settings);
    ops().open_service_with_prompt("a", "gpt");
    ops().open_service_with_prompt("a", "mistral");
    const auto opened = fixture.platform.calls_of(CallKind::OpenUrl);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].arguments.at(0), "https://chat.example.org/");
    EXPECT_EQ(opened[1].arguments.at(0), "https://127.0.0.1:8080/fr");
}

// The clipboard of our process is served by its event loop: during the
// pause between the paste and Enter, queued events must run.
TEST(QtEventLoopWait, RunsTheEventLoopForTheWholePause)
{
    int argc = 1;
    char name[] = "prompts_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bool served = false;
    // Due at 50 ms, well inside the 200 ms pause, and it can fire only if the wait processes
    // events.
    QTimer::singleShot(50, [&] { served = true; });
    operations::QtEventLoopWait wait;
    const auto start = std::chrono::steady_clock::now();
    wait.wait(std::chrono::milliseconds(200));
    EXPECT_TRUE(served);
    // The event served at 50 ms must not end the pause early. The 10 ms of slack allow for timers
    // that fire slightly ahead of time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

TEST(QtEventLoopWait, WithoutAnApplicationItStillWaits)
{
    // The application of another test is gone once that test's scope ends. With one still alive,
    // this test would not exercise the case it is for.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    operations::QtEventLoopWait wait;
    const auto start = std::chrono::steady_clock::now();
    wait.wait(std::chrono::milliseconds(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

} // namespace
