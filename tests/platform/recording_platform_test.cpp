/*
 * Pins down the behaviour that other tests can rely on when they use RecordingPlatform in place of
 * a real desktop. The fake logs calls with their arguments, answers from results scripted per
 * CallKind, and keeps a clipboard and a table of folders in memory. Action results stay in force
 * until replaced, whereas process results are queued and used up one by one. The last test covers
 * ProcessResult::succeeded() by itself, since the fake's default answers are judged through it.
 */
#include "platform/recording_platform.h"

#include <gtest/gtest.h>

namespace {

using platform::CallKind;
using platform::KnownFolder;
using platform::ProcessRequest;
using platform::ProcessResult;
using platform::RecordingPlatform;

TEST(RecordingPlatform, RecordsEveryCallInOrderWithItsArguments)
{
    RecordingPlatform fake;
    fake.open_url("https://chat.example/");
    fake.set_clipboard_text("Bonjour,\n\"é\"");
    fake.send_paste();
    fake.send_enter();
    fake.open_path("/data/Relevé.pdf");
    fake.show_folder("/clients/Dupont");
    fake.open_url_in_alternate_browser("https://impots.example/");
    fake.compose_mail();
    fake.known_folder(KnownFolder::Desktop);
    // The program and its arguments are logged as one flat list, program first; the path with a
    // space stays a single entry.
    ProcessRequest request{.program = "python3", .arguments = {"-u", "/a/b c.py"}};
    request.working_directory = "/a";
    fake.run_process(request);

    const auto calls = fake.calls();
    // One entry per call above, in the same order. Calls without parameters log an empty list, and
    // a folder is logged by its name as text.
    const std::vector<std::pair<CallKind, std::vector<std::string>>> expected = {
        {CallKind::OpenUrl, {"https://chat.example/"}},
        {CallKind::SetClipboardText, {"Bonjour,\n\"é\""}},
        {CallKind::SendPaste, {}},
        {CallKind::SendEnter, {}},
        {CallKind::OpenPath, {"/data/Relevé.pdf"}},
        {CallKind::ShowFolder, {"/clients/Dupont"}},
        {CallKind::OpenUrlInAlternateBrowser, {"https://impots.example/"}},
        {CallKind::ComposeMail, {}},
        {CallKind::KnownFolder, {"Desktop"}},
        {CallKind::RunProcess, {"python3", "-u", "/a/b c.py"}},
    };
    // Fatal on purpose: the loop indexes both vectors with the same i, so a shorter expected list
    // would be read past its end.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, expected[i].first) << i;
        EXPECT_EQ(calls[i].arguments, expected[i].second) << i;
    }
    // The working directory is not part of the flat argument list; it can only be checked through
    // the request kept with the call.
    EXPECT_EQ(calls.back().request.working_directory, "/a");
    EXPECT_EQ(fake.calls_of(CallKind::SendPaste).size(), 1u);
    EXPECT_EQ(fake.clipboard_text(), "Bonjour,\n\"é\"");

    fake.clear_calls();
    EXPECT_TRUE(fake.calls().empty());
}

TEST(RecordingPlatform, ScriptedActionResultsHoldForTheirKindOnly)
{
    RecordingPlatform fake;
    // With nothing scripted, an action succeeds.
    EXPECT_TRUE(fake.open_url("u").ok);
    fake.set_result(CallKind::SetClipboardText, platform::ActionResult::failure("no clipboard"));
    fake.set_result(CallKind::SendPaste, platform::ActionResult::failure("no X11 display"));
    // Two rounds show that a scripted failure is not consumed by its first use, and that it does
    // not spill over to the other kinds.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fake.set_clipboard_text("x").error, "no clipboard");
        EXPECT_EQ(fake.send_paste().error, "no X11 display");
        EXPECT_TRUE(fake.send_enter().ok);
        EXPECT_TRUE(fake.open_url("u").ok);
    }
    EXPECT_EQ(fake.clipboard_text(), "") << "a failed write leaves the clipboard as it was";
    // Scripting a new result replaces the earlier failure for that kind.
    fake.set_result(CallKind::SendPaste, platform::ActionResult::success());
    EXPECT_TRUE(fake.send_paste().ok);
}

TEST(RecordingPlatform, ProcessResultsComeInQueueOrderThenSucceed)
{
    RecordingPlatform fake;
    ProcessResult failed;
    failed.started = true;
    failed.exit_code = 3;
    failed.standard_output = "sortie";
    ProcessResult not_started;
    not_started.error = "could not start 'python3'";
    fake.queue_process_result(CallKind::RunProcess, failed);
    fake.queue_process_result(CallKind::RunProcess, not_started);
    // Each kind has its own queue: this entry is still there for show_folder after four
    // run_process calls, two of which found their own queue empty.
    fake.queue_process_result(CallKind::ShowFolder, failed);

    EXPECT_EQ(fake.run_process({.program = "a"}).standard_output, "sortie");
    EXPECT_EQ(fake.run_process({.program = "b"}).error, "could not start 'python3'");
    // The RunProcess queue is empty from here on, so the fake makes up a success that fits the
    // request: finished when it waits, still running when wait is false.
    const ProcessResult waited = fake.run_process({.program = "c"});
    EXPECT_TRUE(waited.succeeded());
    EXPECT_FALSE(waited.running);
    const ProcessResult detached = fake.run_process({.program = "d", .wait = false});
    EXPECT_TRUE(detached.succeeded());
    EXPECT_TRUE(detached.running);

    EXPECT_EQ(fake.show_folder("/x").exit_code, 3);
    EXPECT_TRUE(fake.show_folder("/x").succeeded());
}

TEST(RecordingPlatform, KnownFoldersAreWhatTheTestSets)
{
    RecordingPlatform fake;
    fake.set_known_folder(KnownFolder::Documents, "/mnt/docs");
    EXPECT_EQ(fake.known_folder(KnownFolder::Documents), "/mnt/docs");
    // Folders that were not set keep their defaults under /home/tester; setting Documents does not
    // disturb them.
    EXPECT_EQ(fake.known_folder(KnownFolder::Downloads), "/home/tester/Downloads");
    EXPECT_EQ(fake.known_folder(KnownFolder::Home), "/home/tester");
}

// An exit code of 0 is not enough: it is also the value beside a timeout, a crash or a failed
// start, and each of those must count as failure. A detached child that is still running counts as
// success, because it has no exit status yet.
TEST(ProcessResult, SucceedsOnlyWhenStartedAndEndedWell)
{
    struct Case {
        ProcessResult result;
        bool succeeded;
    } cases[] = {
        {{.started = true, .exit_code = 0}, true},
        {{.started = true, .running = true}, true},
        {{.started = true, .exit_code = 1}, false},
        {{.started = true, .timed_out = true, .exit_code = 0}, false},
        {{.started = true, .crashed = true, .exit_code = 0}, false},
        {{.started = false, .exit_code = 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.succeeded(), c.succeeded)
            << c.result.started << c.result.running << c.result.exit_code;
    }
}

} // namespace
