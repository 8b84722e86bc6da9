/*
 * Runs real child processes through LinuxPlatform::run_process and checks what comes back in
 * ProcessResult. The children are standard Unix tools or small shell scripts written into the
 * fixture's temporary folder, so each test controls how its child exits, writes, reads or dies.
 * Together they cover the exit status, captured streams, argument and environment passing, failed
 * starts, time limits, signals and detached runs. The tests that could hang on a mistake set a
 * timeout on the request.
 */
#include "platform/linux_platform.h"

#include "platform_fixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using platform::ProcessRequest;
using platform::ProcessResult;

class RunProcess : public platform_test::TempDirTest {
protected:
    // Takes the request by value so that tests can pass a braced list directly.
    ProcessResult run(ProcessRequest request) { return platform_.run_process(request); }
    platform::LinuxPlatform platform_;
};

TEST_F(RunProcess, ReportsTheExitStatus)
{
    const auto exit3 = write_script("exit3", "#!/bin/sh\nexit 3\n");
    // The first two names have no slash and must be found through PATH; the script is given by its
    // full path.
    struct Case {
        std::string program;
        int exit_code;
    } cases[] = {{"true", 0}, {"false", 1}, {exit3.string(), 3}};
    for (const auto& c : cases) {
        const ProcessResult result = run({.program = c.program});
        EXPECT_TRUE(result.started) << c.program << ": " << result.error;
        EXPECT_FALSE(result.running) << c.program;
        EXPECT_FALSE(result.crashed) << c.program;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.program;
        EXPECT_EQ(result.succeeded(), c.exit_code == 0) << c.program;
    }
}

TEST_F(RunProcess, CapturesBothStreamsAsRawBytes)
{
    // The doubled backslashes leave octal escapes for the shell's printf to expand: \303\251
    // becomes the bytes c3 a9, a UTF-8 é, while \351 becomes the lone byte e9, which is not valid
    // UTF-8. Any decoding on the way back would alter that byte.
    const auto script =
        write_script("talk", "#!/bin/sh\nprintf 'r\\303\\251sultat \\351t\\351\\n'\n"
                             "printf 'attention: \\303\\240 revoir' >&2\nexit 2\n");
    const ProcessResult result = run({.program = script.string()});
    EXPECT_EQ(result.exit_code, 2);
    // UTF-8 and a Latin-1 byte alike come back untouched.
    EXPECT_EQ(result.standard_output, "r\xc3\xa9sultat \xe9t\xe9\n");
    EXPECT_EQ(result.standard_error, "attention: \xc3\xa0 revoir");
}

TEST_F(RunProcess, LargeOutputDoesNotBlockTheChild)
{
    // Three million bytes are far more than a pipe holds by default. If the parent waited for the
    // exit before reading, head would block on a full pipe and neither side would move.
    const ProcessResult result =
        run({.program = "head", .arguments = {"-c", "3000000", "/dev/zero"}});
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(result.standard_output.size(), 3000000u);
}

TEST_F(RunProcess, PassesEachArgumentWhole)
{
    // Quotes, variables, backquotes, pipes and redirections: a shell anywhere in between would
    // expand or split this text.
    const std::string tricky = "a b \"c\" ; d 'e' $HOME `id` | f > g *";
    // printf repeats its format while arguments remain, so two arguments print two lines. The
    // second line, [], proves that the empty argument was passed and not dropped.
    const ProcessResult result = run({.program = "printf", .arguments = {"[%s]\\n", tricky, ""}});
    EXPECT_EQ(result.standard_output, "[" + tricky + "]\n[]\n");
}

TEST_F(RunProcess, RunsInTheWorkingDirectory)
{
    std::filesystem::create_directory(dir_ / "dossier client");
    // The name contains a space. The comparison with pwd's output works because the fixture made
    // dir_ canonical, with no symbolic link left in it.
    const ProcessResult result =
        run({.program = "pwd", .working_directory = dir_ / "dossier client"});
    EXPECT_EQ(result.standard_output, (dir_ / "dossier client").string() + "\n");
}

TEST_F(RunProcess, ChildEnvironmentIsOursWithTheChanges)
{
    // These change the test process itself, which the child inherits from; the fixture restores
    // them afterwards.
    set_env("KA_TEST_KEPT", "kept");
    set_env("KA_TEST_REPLACED", "old");
    set_env("KA_TEST_REMOVED", "gone");
    ProcessRequest request{.program = "env"};
    request.environment = {{"KA_TEST_REPLACED", "new"}, {"KA_TEST_ADDED", "é"}};
    request.environment_removed = {"KA_TEST_REMOVED"};
    const std::string out = run(request).standard_output;
    // The newlines on both sides make the match a whole line, so neither a longer name nor a
    // longer value can satisfy it.
    EXPECT_NE(out.find("\nKA_TEST_KEPT=kept\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nKA_TEST_REPLACED=new\n"), std::string::npos);
    EXPECT_NE(out.find("\nKA_TEST_ADDED=é\n"), std::string::npos);
    // Searched without "=", so that even an empty variable of that name would be found.
    EXPECT_EQ(out.find("KA_TEST_REMOVED"), std::string::npos);
    EXPECT_EQ(out.find("KA_TEST_REPLACED=old"), std::string::npos);
}

TEST_F(RunProcess, FailsToStartWithAReason)
{
    // Created by a plain stream, so the file exists but has no execute permission.
    const auto not_executable = dir_ / "plain.txt";
    std::ofstream(not_executable) << "text";
    // The reason names the program even when the missing part is the working directory, as in the
    // "true" case. A detached start must report its failure too, not just a start that is waited
    // for.
    struct Case {
        ProcessRequest request;
        std::string mentions;
    } cases[] = {
        {{.program = "ka-no-such-program-here"}, "ka-no-such-program-here"},
        {{.program = (dir_ / "missing").string()}, "missing"},
        {{.program = not_executable.string()}, "plain.txt"},
        {{.program = "true", .working_directory = dir_ / "no-such-folder"}, "true"},
        {{.program = "ka-no-such-program-here", .wait = false}, "ka-no-such-program-here"},
        {{.program = ""}, "no program"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = run(c.request);
        EXPECT_FALSE(result.started) << c.mentions;
        EXPECT_FALSE(result.succeeded()) << c.mentions;
        EXPECT_NE(result.error.find(c.mentions), std::string::npos) << result.error;
    }
}

TEST_F(RunProcess, KillsAChildThatOutlivesItsTimeLimit)
{
    const auto started = std::chrono::steady_clock::now();
    ProcessRequest request{.program = "sleep", .arguments = {"600"}};
    // Short against the child's 600 seconds, so the limit is sure to be what ends it.
    request.timeout = std::chrono::milliseconds(200);
    const ProcessResult result = run(request);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timed_out);
    // Ending the child at its limit is reported as a timeout, not as a crash, although the child
    // did not exit by itself.
    EXPECT_FALSE(result.crashed);
    EXPECT_FALSE(result.succeeded());
    EXPECT_NE(result.error.find("stopped"), std::string::npos) << result.error;
    // Killed, not waited for: far less than the child's 600 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(RunProcess, ChildWithinItsTimeLimitEndsNormally)
{
    ProcessRequest request{.program = "printf", .arguments = {"ok"}};
    request.timeout = std::chrono::seconds(30);
    const ProcessResult result = run(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output, "ok");
}

TEST_F(RunProcess, ReportsAChildEndedByASignal)
{
    // $$ is the shell's own process id, so the script kills itself. KILL cannot be caught or
    // ignored, and its number is 9 on Linux.
    const auto script = write_script("die", "#!/bin/sh\nkill -KILL $$\n");
    const ProcessResult result = run({.program = script.string()});
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.crashed);
    EXPECT_EQ(result.signal, 9);
    EXPECT_EQ(result.error, "'" + script.string() + "' was stopped by signal 9");
    EXPECT_FALSE(result.succeeded());
}

TEST_F(RunProcess, AChildReadingItsInputGetsEndOfFile)
{
    // At end of file, read fails and leaves answer empty, so the script goes on and prints "got:".
    // If the child were left on an open terminal or pipe, it would wait there until the 30 seconds
    // ran out.
    const auto script = write_script("ask", "#!/bin/sh\nread answer\necho \"got:$answer\"\n");
    ProcessRequest request{.program = script.string()};
    request.timeout = std::chrono::seconds(30);
    const ProcessResult result = run(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.standard_output, "got:\n");
}

TEST_F(RunProcess, DetachedChildRunsOnItsOwn)
{
    const auto marker = dir_ / "marker";
    // The pause keeps the child alive past the return of run_process, so the marker can only come
    // from a child that went on by itself.
    const auto script =
        write_script("later", "#!/bin/sh\nsleep 0.3\nprintf \"$1\" > '" + marker.string() + "'\n");
    const ProcessResult result =
        run({.program = script.string(), .arguments = {"fini"}, .wait = false});
    EXPECT_TRUE(result.started) << result.error;
    EXPECT_TRUE(result.running);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(wait_for_file(marker), "fini");
}

TEST_F(RunProcess, UncapturedOutputGoesToOurOwnStreams)
{
    const auto out_file = dir_ / "our-stdout";
    // Keeps a second descriptor for the real standard output, which is needed to put it back after
    // the redirection.
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // Text still buffered by stdio must leave before the switch, or it could end up in the file
    // and spoil the comparison.
    std::fflush(stdout);
    ::dup2(file, STDOUT_FILENO);
    ProcessRequest request{.program = "printf", .arguments = {"vers la console"}};
    // The child now inherits descriptor 1, which points to the file at this moment. The real
    // output is restored before the checks, so that their failure messages do not go into the
    // file.
    request.capture_output = false;
    const ProcessResult result = run(request);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(result.exit_code, 0);
    // What is not captured is not reported either: the text is in the file alone.
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(read_file(out_file), "vers la console");
}

TEST_F(RunProcess, RunsFromAnotherThread)
{
    ProcessResult result;
    // The worker writes result and the test reads it only after join, so no lock is needed.
    std::thread worker([&] { result = run({.program = "printf", .arguments = {"fil"}}); });
    worker.join();
    EXPECT_EQ(result.standard_output, "fil");
}

} // namespace
