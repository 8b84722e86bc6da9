/*
 * Checks the running of Python scripts by name. launch takes them from the action folder beside
 * the program and returns their output; launch_sync takes them from the working folder's action
 * folder and reports only how they ended; editer_balances runs three of the latter in a row. Tests
 * built on Scripts start real processes through LinuxPlatform, while ScriptRequests uses the
 * recording platform to inspect the request itself. The last tests cover the listings of the
 * folder and file catalogues. Replies are compared as whole strings, so brackets, blanks and line
 * ends count.
 */
#include "fixture.h"
#include "operations/scripts.h"
#include "platform/linux_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using operations_test::LogCapture;
using operations_test::OperationsFixture;
using operations_test::write_file;

using ka_test::read_file;

// An empty KA_SYSTEM_PYTHON counts as unset, so both give the default path.
std::string system_python()
{
    const char* python = std::getenv("KA_SYSTEM_PYTHON");
    return python != nullptr && *python != '\0' ? python : "/usr/bin/python3";
}

// Tells what it was run with: its path, its working folder and the variables
// the operations pass on or take away.
constexpr const char* REPORTING_SCRIPT = R"(import os, sys
print("script=" + sys.argv[0])
print("args=" + repr(sys.argv[1:]))
print("cwd=" + os.getcwd())
print("PYTHONHOME=" + repr(os.environ.get("PYTHONHOME")))
print("KA_LANG=" + repr(os.environ.get("KA_LANG")))
)";

// Real scripts run by the system's Python from temporary action folders.
class Scripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Takes the real desktop in place of the fixture's recording platform, since these tests
        // need scripts that truly run.
        ops_ =
            std::make_unique<operations::Operations>(fixture.program_dir(), fixture.working_dir(),
                                                     desktop, fixture.replies, fixture.environment);
        auto settings = ops_->settings();
        settings.script_interpreter = system_python();
        ops_->set_settings(settings);
        // Replies show the resolved path, so a temporary folder reached through a symbolic link
        // would not match without canonical. It is applied to the program folder alone because it
        // fails on a path that does not exist, and "action" may not be there yet.
        program_action = fs::canonical(fixture.program_dir()) / "action";
    }

    // setenv changes the whole test process, so a value left behind would reach the tests that run
    // after this one.
    void TearDown() override
    {
        if (saved_pythonhome_) {
            ::setenv("PYTHONHOME", saved_pythonhome_->c_str(), 1);
        } else {
            ::unsetenv("PYTHONHOME");
        }
    }

    void set_pythonhome(const char* value) { ::setenv("PYTHONHOME", value, 1); }

    // Puts a script where launch looks for it.
    void program_script(const std::string& relative, const std::string& text)
    {
        write_file(fixture.program_dir() / "action" / relative, text);
    }
    // Puts a script where launch_sync and editer_balances look for it. The two folders are
    // separate: launch_sync does not find what program_script wrote.
    void work_script(const std::string& relative, const std::string& text)
    {
        write_file(fixture.working_dir() / "action" / relative, text);
    }
    operations::Operations& ops() { return *ops_; }

    OperationsFixture fixture;
    platform::LinuxPlatform desktop;
    fs::path program_action;

private:
    // Declared after fixture and desktop, from which it is built, so it is destroyed before them.
    std::unique_ptr<operations::Operations> ops_;
    // Read when the fixture is constructed, before a test can change the variable. The text is
    // copied because a later setenv may invalidate the pointer from getenv, and nullopt keeps
    // "unset" apart from "set but empty".
    std::optional<std::string> saved_pythonhome_ =
        std::getenv("PYTHONHOME") ? std::optional<std::string>(std::getenv("PYTHONHOME"))
                                  : std::nullopt;
};

TEST_F(Scripts, LaunchRunsTheScriptBesideTheProgramInTheProgramsFolder)
{
    program_script("report.py", REPORTING_SCRIPT);
    program_script("balance clt.py", REPORTING_SCRIPT);
    // Set in the session's environment object, not in this process: the script sees 'fr' only if
    // launch passes it on.
    fixture.environment.set("KA_LANG", "fr");
    // A Python home that does not exist stops Python at its start: the
    // script runs only if the variable is taken out of its environment.
    set_pythonhome("/nonexistent/python-home");
    const std::string program = fs::canonical(fixture.program_dir()).string();
    // Outer blanks are trimmed and ".py" is added only where it is absent: " report\t" and
    // "report.py" both give "report.py". A blank inside the name is kept.
    for (const auto& [typed, file] :
         std::vector<std::pair<std::string, std::string>>{{" report\t", "report.py"},
                                                          {"report.py", "report.py"},
                                                          {"balance clt", "balance clt.py"}}) {
        const std::string path = (program_action / file).string();
        // The script gets its absolute path and no arguments, and runs in the program's folder
        // rather than in the action folder or the test's own current folder.
        EXPECT_EQ(ops().launch(typed), "SUCCESS[Launching script '" + file + "'][(in " + path +
                                           ")\nscript=" + path + "\nargs=[]\ncwd=" + program +
                                           "\nPYTHONHOME=None\nKA_LANG='fr'\n]");
    }
}

TEST_F(Scripts, LaunchDecodesTheOutputAndItsLineEnds)
{
    // Writes raw bytes through sys.stdout.buffer, past Python's own encoding. Both "\r\n" and a
    // lone "\r" must come back as "\n", so "ligne\r2" becomes two lines, and the byte 0xFF,
    // invalid in UTF-8, becomes the replacement character U+FFFD.
    program_script("accents.py", "import sys\n"
                                 "sys.stdout.buffer.write(b'Bilan \\xc3\\xa9quilibr\\xc3\\xa9 "
                                 "\\xe2\\x9c\\x93\\r\\nligne\\r2\\n\\xff')\n");
    program_script("silent.py", "");
    EXPECT_EQ(ops().launch("accents"), "SUCCESS[Launching script 'accents.py'][(in " +
                                           (program_action / "accents.py").string() +
                                           ")\nBilan équilibré ✓\nligne\n2\n\xEF\xBF\xBD]");
    // With no output, the reply still holds the line that names the script.
    EXPECT_EQ(ops().launch("silent"), "SUCCESS[Launching script 'silent.py'][(in " +
                                          (program_action / "silent.py").string() + ")\n]");
}

TEST_F(Scripts, LaunchReportsMissingScriptsFailuresAndExitStatus)
{
    program_script("report.py", REPORTING_SCRIPT);
    program_script("fails.py", "import sys\nprint('partial')\nsys.exit(3)\n");
    LogCapture log;
    EXPECT_EQ(ops().launch("fails"), "ERROR[Script 'fails.py' exited with 3]");
    // The reply gives only the exit status; what the script printed before failing goes to the
    // log, both streams in a single entry.
    ASSERT_EQ(log.lines_with("--- STDERR ---").size(), 1u);
    EXPECT_NE(log.lines_with("--- STDERR ---")[0].find("--- STDOUT ---\npartial\n"),
              std::string::npos);

    // The extension is matched by case: "report.PY" is not taken as complete and becomes
    // "report.PY.py".
    EXPECT_EQ(ops().launch("report.PY"), "ERROR[The script file '" +
                                             (program_action / "report.PY.py").string() +
                                             "' does not exist.]");
    // Blanks trim to an empty name, which leaves ".py" as the file looked for.
    EXPECT_EQ(ops().launch("  "),
              "ERROR[The script file '" + (program_action / ".py").string() + "' does not exist.]");
    // A folder with a fitting name exists but is no script, so it is reported like a missing file.
    fs::create_directories(program_action / "folder.py");
    EXPECT_EQ(ops().launch("folder"), "ERROR[The script file '" +
                                          (program_action / "folder.py").string() +
                                          "' does not exist.]");

    auto settings = ops().settings();
    // report.py does exist, so the lookup passes and the error comes from starting the
    // interpreter. Only the beginning is compared, as the rest of the message is not fixed here.
    settings.script_interpreter = "/nonexistent/python3";
    ops().set_settings(settings);
    EXPECT_TRUE(ops().launch("report").starts_with(
        "ERROR[Error launching script 'report.py': could not start '/nonexistent/python3'"));
}

TEST_F(Scripts, LaunchKeepsToTheActionFolder)
{
    const fs::path outside = fs::canonical(fixture.program_dir()).parent_path() / "outside";
    const fs::path marker = outside / "ran";
    // Both copies of evil.py would create the same marker, so one check after the loop shows
    // whether any refused name still ran.
    const std::string leaky = "open(r'" + marker.string() + "', 'w').write('ran')\n";
    write_file(outside / "evil.py", leaky);
    write_file(fixture.program_dir() / "evil.py", leaky);
    program_script("outils/bilan.py", "print('bilan')\n");
    // The path action/link/evil.py looks inside the folder as text; only resolving the link shows
    // that it leads out.
    fs::create_directory_symlink(outside, program_action / "link");

    // The targets exist, so a refusal cannot be mistaken for a missing file: "outils/../../evil"
    // climbs from action/outils to the evil.py beside the action folder. An absolute name is
    // included because joining it to a folder with fs::path discards the folder. The backslash
    // forms must be read as separators too.
    for (const std::string& name : std::vector<std::string>{
             "../evil", "../../outside/evil.py", outside.string() + "/evil", "outils/../../evil",
             "outils\\..\\..\\evil", "link/evil", "link\\evil"}) {
        // The refusal quotes the name with its ".py" as typed, not the place it resolves to.
        EXPECT_EQ(ops().launch(name), "ERROR[The script name '" +
                                          operations::script_file_name(name) +
                                          "' is refused: a script must lie inside the action "
                                          "folder.]");
    }
    EXPECT_FALSE(fs::exists(marker));
    // Sub-folders inside it are fine, with either separator.
    EXPECT_EQ(ops().launch("outils\\bilan"), "SUCCESS[Launching script 'outils\\bilan.py'][(in " +
                                                 (program_action / "outils/bilan.py").string() +
                                                 ")\nbilan\n]");
}

// A script ended by a signal did not exit: the reply says which signal.
TEST_F(Scripts, AScriptStoppedByASignalIsReportedAsSuch)
{
    // The explicit flush matters: SIGKILL ends Python at once, and text still in its buffer would
    // be lost.
    const std::string killer = "import os, signal\nprint('partial', flush=True)\n"
                               "os.kill(os.getpid(), signal.SIGKILL)\n";
    program_script("killed.py", killer);
    work_script("killed.py", killer);
    LogCapture log;
    EXPECT_EQ(ops().launch("killed"), "ERROR[Script 'killed.py' was stopped by signal 9]");
    // Checked before launch_sync runs, so this entry can only come from launch.
    ASSERT_EQ(log.lines_with("--- STDOUT ---\npartial\n").size(), 1u);
    EXPECT_EQ(ops().launch_sync("killed"),
              "ERROR[Error while executing the script 'killed.py': Command '" + system_python() +
                  " action/killed.py' was stopped by signal 9.]");
}

TEST_F(Scripts, LaunchSyncRunsTheWorkingFoldersScriptWithARelativePath)
{
    // The script writes to a relative path, so finding ran.txt in the working folder already
    // proves where it ran; its content adds the path it was called by.
    const std::string record = "import os, sys\n"
                               "open('ran.txt', 'w').write(sys.argv[0] + '|' + os.getcwd())\n";
    work_script("balance gene.py", record);
    program_script("beside.py", record);
    EXPECT_EQ(ops().launch_sync("balance gene"),
              "SUCCESS[The script 'balance gene.py' finished successfully.][(action/balance "
              "gene.py)]");
    EXPECT_EQ(read_file(fixture.working_dir() / "ran.txt"),
              "action/balance gene.py|" + fs::canonical(fixture.working_dir()).string());

    // beside.py exists only beside the program, and launch_sync does not fall back to that folder.
    EXPECT_EQ(ops().launch_sync("beside"), "ERROR[The script 'action/beside.py' does not exist.]");
    EXPECT_EQ(ops().launch_sync("../beside"),
              "ERROR[The script name '../beside.py' is refused: a script must lie inside the "
              "action folder.]");

    work_script("fails.py", "import sys\nsys.exit(2)\n");
    // The quoted command is the interpreter followed by the relative path, in the form
    // '/usr/bin/python3 action/fails.py'.
    EXPECT_EQ(ops().launch_sync("fails"),
              "ERROR[Error while executing the script 'fails.py': Command '" + system_python() +
                  " action/fails.py' returned non-zero exit status 2.]");
    auto settings = ops().settings();
    settings.script_interpreter = "/nonexistent/python3";
    ops().set_settings(settings);
    EXPECT_TRUE(ops()
                    .launch_sync("balance gene")
                    .starts_with(
                        "ERROR[Error while executing the script 'balance gene.py': could not start "
                        "'/nonexistent/python3'"));
}

// Adds scripts that leave a trace: each appends its name to order.txt in the working folder, so
// the file tells which ones ran and in what order.
class Balances : public Scripts {
protected:
    void balance_script(const std::string& name, int status)
    {
        // The name is written before the exit, so a script that fails is recorded too.
        work_script(name + ".py", "import sys\nopen('order.txt', 'a').write('" + name +
                                      ";')\nsys.exit(" + std::to_string(status) + ")\n");
    }
    std::string order() { return read_file(fixture.working_dir() / "order.txt"); }
    std::string success(const std::string& name)
    {
        return "SUCCESS[The script '" + name + ".py' finished successfully.][(action/" + name +
               ".py)]";
    }
};

TEST_F(Balances, AllThreeRunInOrderAndTheLastAnswers)
{
    balance_script("balance gene", 0);
    balance_script("balance frns", 0);
    balance_script("balance clt", 0);
    // The argument does not change what runs, and of the three successes only the last one's reply
    // is returned.
    EXPECT_EQ(ops().editer_balances("ignored"), success("balance clt"));
    EXPECT_EQ(order(), "balance gene;balance frns;balance clt;");
}

TEST_F(Balances, TheFirstFailureIsTheAnswerAndTheOthersStillRun)
{
    // "balance gene" is left out on purpose: its absence is the first error and must win over the
    // exit status 1 of "balance frns", without stopping the other two.
    balance_script("balance frns", 1);
    balance_script("balance clt", 0);
    EXPECT_EQ(ops().editer_balances(""),
              "ERROR[The script 'action/balance gene.py' does not exist.]");
    EXPECT_EQ(order(), "balance frns;balance clt;");

    balance_script("balance gene", 0);
    // The scripts append, so the first run's names would otherwise stand in front of the second's.
    fs::remove(fixture.working_dir() / "order.txt");
    // The later success of "balance clt" does not hide the earlier failure.
    EXPECT_EQ(ops().editer_balances(""),
              "ERROR[Error while executing the script 'balance frns.py': Command '" +
                  system_python() + " action/balance frns.py' returned non-zero exit status 1.]");
    EXPECT_EQ(order(), "balance gene;balance frns;balance clt;");
}

TEST(ScriptRequests, TheInterpreterGetsUnbufferedStreamsAndTheSessionVariables)
{
    OperationsFixture fixture;
    // The files are never executed here, but they must exist: a missing script is reported before
    // any process is requested.
    write_file(fixture.program_dir() / "action" / "x.py", "");
    write_file(fixture.working_dir() / "action" / "y.py", "");
    auto& ops = fixture.make();
    // Set after the Operations object is built, so the values must be read at each launch, not at
    // construction.
    fixture.environment.set("KA_LANG", "en");
    fixture.environment.set("KA_CURRENT_USER", "camille");
    ops.launch("x");
    ops.launch_sync("y");
    const auto runs = fixture.platform.calls_of(platform::CallKind::RunProcess);
    ASSERT_EQ(runs.size(), 2u);
    const std::map<std::string, std::string> session{{"KA_LANG", "en"},
                                                     {"KA_CURRENT_USER", "camille"}};
    const auto& launch = runs[0].request;
    EXPECT_EQ(launch.program, "python3");
    // "-u" turns off Python's output buffering, so text printed before a script is killed still
    // reaches the capture.
    EXPECT_EQ(launch.arguments,
              (std::vector<std::string>{
                  "-u", (fs::canonical(fixture.program_dir()) / "action/x.py").string()}));
    EXPECT_TRUE(launch.wait);
    EXPECT_TRUE(launch.capture_output);
    // No limit is set: a long script is waited for until it ends.
    EXPECT_FALSE(launch.timeout);
    EXPECT_EQ(launch.environment_removed, std::vector<std::string>{"PYTHONHOME"});
    EXPECT_EQ(launch.environment, session);
    const auto& sync = runs[1].request;
    // The relative path is valid only together with the working directory checked next; one cannot
    // change without the other.
    EXPECT_EQ(sync.arguments, std::vector<std::string>{"action/y.py"});
    EXPECT_EQ(sync.working_directory, fixture.working_dir());
    // Nothing is captured here, which is why launch_sync replies with the script's path and not
    // with its output.
    EXPECT_FALSE(sync.capture_output);
    EXPECT_FALSE(sync.timeout);
    EXPECT_EQ(sync.environment, session);
}

TEST(CatalogueListings, ListTheEntriesInTableOrder)
{
    OperationsFixture fixture;
    fixture.write_catalogue("base_folders.json", core::Json::parse(R"([
      {"folder_name": "A", "relative_path": "/srv/A"},
      {"folder_name": "", "relative_path": "/srv/B"}])"));
    // Incomplete entries are listed, not skipped: "Codes" has no path and shows "Unknown path",
    // and the bare 7, not even an object, shows both placeholders. A name that is present but
    // empty, as in the folders above, stays empty.
    fixture.write_catalogue("base_files.json", core::Json::parse(R"([
      {"file_name": "Tarifs", "file_path": "/srv/tarifs.xlsx"},
      {"file_name": "Codes"}, 7])"));
    auto& ops = fixture.make();
    EXPECT_EQ(
        ops.list_json_folders(),
        "SUCCESS[found the ][list of folders in the JSON file:\n - A : /srv/A\n -  : /srv/B\n]");
    // This reply has no blank before its first closing bracket, while the one for folders does:
    // "found the][" against "found the ][".
    EXPECT_EQ(ops.list_json_files(),
              "SUCCESS[found the][list of files in the JSON file:\n - Tarifs : /srv/tarifs.xlsx\n"
              " - Codes : Unknown path\n - Unknown name : Unknown path\n]");
}

TEST(CatalogueListings, EmptyCataloguesAreErrors)
{
    // No catalogue is written, and a list without entries must give an error rather than a success
    // with an empty list.
    OperationsFixture fixture;
    auto& ops = fixture.make();
    EXPECT_EQ(ops.list_json_folders(), "ERROR[No folder found in the JSON file.]");
    EXPECT_EQ(ops.list_json_files(), "ERROR[No file found in the JSON file.]");
}

} // namespace
