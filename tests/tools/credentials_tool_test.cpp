#include "signin/credentials.h"
#include "signin/sign_in.h"

#include "core/file_lock.h"
#include "core/json_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::Json;

struct ToolRun {
    int status = -1;
    std::string output; // standard output and error together
};

std::string slurp(const fs::path& path)
{
    return core::read_file_bytes(path);
}

// A run of the tool under way.
struct StartedTool {
    pid_t pid = -1;
    fs::path output;
};

// Starts the tool with `input` on a pipe as its standard input (so not a
// terminal), in `dir`, its output going to `output`.
StartedTool start_tool(const fs::path& dir, std::vector<std::string> args, const std::string& input,
                       const fs::path& output)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return {};
    }
    args.insert(args.begin(), KA_CREDENTIALS_TOOL);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(pipe_fds[0], STDIN_FILENO);
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(out_fd, STDERR_FILENO);
        ::close(pipe_fds[1]);
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[0]);
    [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], input.data(), input.size());
    ::close(pipe_fds[1]);
    return {pid, output};
}

ToolRun wait_for(const StartedTool& started)
{
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = slurp(started.output);
    fs::remove(started.output);
    return run;
}

ToolRun run_tool(const fs::path& dir, std::vector<std::string> args, const std::string& input)
{
    return wait_for(start_tool(dir, std::move(args), input, dir / "tool-output.txt"));
}

class CredentialsTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

    fs::path dir() const { return temp_.path().toStdString(); }
    fs::path file() const { return dir() / "json" / "credentials.json"; }

    std::vector<std::string> args(const std::string& user, long long iterations = 3) const
    {
        std::vector<std::string> args = {"--file", file().string()};
        if (iterations > 0) {
            args.insert(args.end(), {"--iterations", std::to_string(iterations)});
        }
        args.push_back(user);
        return args;
    }

    ToolRun run(const std::string& user, const std::string& input, long long iterations = 3)
    {
        return run_tool(dir(), args(user, iterations), input);
    }

    std::vector<std::string> user_names() const
    {
        std::vector<std::string> names;
        const Json credentials = read();
        for (const Json& record : credentials["users"]) {
            names.push_back(record["user"].get<std::string>());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void write(const Json& content) const
    {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << content.dump(2);
    }

    Json read() const { return core::load_json_file(file()); }

    // Adds each user (password USER-pw) in a run of its own, all started at once; each run
    // must say it succeeded.
    void add_at_once(const std::vector<std::string>& users, long long iterations)
    {
        std::vector<StartedTool> started;
        for (const std::string& user : users) {
            started.push_back(start_tool(dir(), args(user, iterations),
                                         user + "-pw\n" + user + "-pw\n",
                                         dir() / ("output-" + user + ".txt")));
        }
        for (std::size_t k = 0; k < users.size(); ++k) {
            const ToolRun result = wait_for(started[k]);
            EXPECT_EQ(result.status, 0) << users[k] << ": " << result.output;
        }
    }

    // The dialog's own check on the file as written.
    signin::SignInOutcome sign_in(const std::string& typed, const std::string& password) const
    {
        return signin::check_sign_in(read(), signin::normalise_user_name(typed), password);
    }

    QTemporaryDir temp_;
};

TEST_F(CredentialsTool, CreatesAFileTheSignInAccepts)
{
    const ToolRun result = run(" Admin ", "Tr\xC3\xA8s-s3cret\nTr\xC3\xA8s-s3cret\n");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("s3cret"), std::string::npos) << result.output;

    const Json creds = read();
    EXPECT_EQ(creds["iterations"], 3);
    ASSERT_EQ(creds["users"].size(), 1u);
    const Json& record = creds["users"][0];
    EXPECT_EQ(record["user"], "admin");
    const std::string salt = record["salt_hex"];
    EXPECT_EQ(salt.size(), 32u); // 16 bytes
    EXPECT_EQ(salt.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(sign_in("ADMIN", "Tr\xC3\xA8s-s3cret"), signin::SignInOutcome::SignedIn);
    EXPECT_EQ(sign_in("admin", "Tres-s3cret"), signin::SignInOutcome::WrongPassword);

    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing left behind but the file itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1);

    // A second user gets a salt of their own.
    ASSERT_EQ(run("bob", "pw\npw\n").status, 0);
    EXPECT_NE(read()["users"][1]["salt_hex"], salt);
}

TEST_F(CredentialsTool, UsesTheRecommendedCountByDefault)
{
    const ToolRun result = run("admin", "pw\npw\n", 0);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read()["iterations"], 600000);
    EXPECT_EQ(sign_in("admin", "pw"), signin::SignInOutcome::SignedIn);
}

TEST_F(CredentialsTool, UpdatesOneUserAndKeepsEverythingElse)
{
    Json bob = {{"user", "bob"},
                {"salt_hex", "00ff"},
                {"hash_hex", signin::derive_key_hex("bobs", "00ff", 3)}};
    write(Json{{"comment", "office"},
               {"iterations", 3},
               {"users",
                {bob,
                 {{"user", "ADMIN"}, {"salt_hex", "00"}, {"hash_hex", "00"}, {"note", "kept"}},
                 {{"user", "carol"}}}}});
    const ToolRun result = run("admin", "new\nnew\n");
    ASSERT_EQ(result.status, 0) << result.output;
    const Json creds = read();
    EXPECT_EQ(creds["comment"], "office");
    ASSERT_EQ(creds["users"].size(), 3u);
    EXPECT_EQ(creds["users"][0], bob);
    EXPECT_EQ(creds["users"][1]["user"], "ADMIN");
    EXPECT_EQ(creds["users"][1]["note"], "kept");
    EXPECT_EQ(creds["users"][2], (Json{{"user", "carol"}}));
    EXPECT_EQ(sign_in("admin", "new"), signin::SignInOutcome::SignedIn);
    EXPECT_EQ(sign_in("bob", "bobs"), signin::SignInOutcome::SignedIn);
}

// The run script hands over whatever name was typed: after "--" a name that
// begins with a dash is a name, not an option that fails before the
// password is asked (which the script would retry without end).
TEST_F(CredentialsTool, ANameAfterTheEndOfOptionsMayBeginWithADash)
{
    const auto run_with = [this](std::vector<std::string> names) {
        std::vector<std::string> args = {"--file", file().string(), "--iterations", "3", "--"};
        args.insert(args.end(), names.begin(), names.end());
        return run_tool(dir(), args, "pw\npw\n");
    };
    const ToolRun dashed = run_with({"-Dash"});
    ASSERT_EQ(dashed.status, 0) << dashed.output;
    EXPECT_EQ(sign_in(" -dash ", "pw"), signin::SignInOutcome::SignedIn);
    const ToolRun named_option = run_with({"--file"});
    ASSERT_EQ(named_option.status, 0) << named_option.output;
    EXPECT_EQ(sign_in("--file", "pw"), signin::SignInOutcome::SignedIn);

    const ToolRun two = run_with({"one", "two"});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.output.find("un seul nom"), std::string::npos) << two.output;
}

TEST_F(CredentialsTool, ResetsTheCountWhenTheFileHoldsOnlyThisUser)
{
    write(Json{{"iterations", 5}, {"users", {{{"user", "admin"}}}}});
    ASSERT_EQ(run("Admin", "pw\npw\n", 7).status, 0);
    EXPECT_EQ(read()["iterations"], 7);
    EXPECT_EQ(sign_in("admin", "pw"), signin::SignInOutcome::SignedIn);
}

TEST_F(CredentialsTool, RefusesAndLeavesTheFileAsItWas)
{
    struct Case {
        std::string name;
        std::optional<Json> before;
        std::string user;
        std::string input;
        std::string says; // part of the message
    };
    const Json bob = {{"iterations", 3}, {"users", {{{"user", "bob"}}}}};
    const std::vector<Case> cases = {
        {"passwords differ", std::nullopt, "admin", "first-pw\nsecond-pw\n", "diff\xC3\xA8rent"},
        {"passwords differ, file kept", bob, "admin", "first-pw\nsecond-pw\n", "diff\xC3\xA8rent"},
        {"empty password", std::nullopt, "admin", "\n\n", "vide"},
        {"only one line", std::nullopt, "admin", "lonely-pw\n", "deux fois"},
        {"blank user name", std::nullopt, "  ", "some-pw\nsome-pw\n", "nom d'utilisateur"},
        {"another count applies to other users", Json{{"users", {{{"user", "bob"}}}}}, "admin",
         "some-pw\nsome-pw\n", "200000"},
        {"users not a list", Json{{"users", {{"user", "bob"}}}}, "admin", "some-pw\nsome-pw\n",
         "users"},
        {"a record of the wrong shape", Json{{"iterations", 3}, {"users", {{{"user", "a"}}, 4}}},
         "admin", "some-pw\nsome-pw\n", "n\xC2\xB0 2"},
    };
    for (const auto& c : cases) {
        fs::remove_all(file().parent_path());
        if (c.before) {
            write(*c.before);
        }
        const std::string before = c.before ? slurp(file()) : "";
        const ToolRun result = run(c.user, c.input);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.name << ": " << result.output;
        EXPECT_EQ(result.output.find("-pw"), std::string::npos) << c.name << ": " << result.output;
        EXPECT_EQ(c.before ? slurp(file()) : "", before) << c.name;
        EXPECT_EQ(fs::exists(file()), c.before.has_value()) << c.name;
    }
}

TEST_F(CredentialsTool, ABrokenFileIsReportedNotReplaced)
{
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "{\"users\": [";
    const ToolRun result = run("admin", "some-pw\nsome-pw\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("not valid JSON"), std::string::npos) << result.output;
    EXPECT_EQ(slurp(file()), "{\"users\": [");
}

// A run killed while it saved leaves a copy of every record beside the file; the next run
// removes it once it is over an hour old, and leaves a younger one (a save under way) alone.
TEST_F(CredentialsTool, TemporariesOfSavesBrokenOffGoAtTheNextSave)
{
    ASSERT_EQ(run("alice", "secret\nsecret\n").status, 0);
    const fs::path folder = file().parent_path();
    const fs::path old_copy = folder / ".credentials.json.tmp-4242-0";
    const fs::path young_copy = folder / ".credentials.json.tmp-4242-1";
    const fs::path other = folder / ".other.json.tmp-4242-0";
    for (const fs::path& copy : {old_copy, young_copy, other}) {
        std::ofstream(copy) << slurp(file());
    }
    const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(old_copy, two_hours_ago);
    fs::last_write_time(other, two_hours_ago);

    ASSERT_EQ(run("bob", "other\nother\n").status, 0);
    EXPECT_FALSE(fs::exists(old_copy));
    EXPECT_TRUE(fs::exists(young_copy));
    EXPECT_TRUE(fs::exists(other));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".credentials.json.tmp-4242-1",
                                              ".other.json.tmp-4242-0", "credentials.json"}));
    EXPECT_EQ(sign_in("bob", "other"), signin::SignInOutcome::SignedIn);
}

// Runs at once (users added from two terminals, or by a script in the background): each
// waits for the others' save, so every user is kept, and each says so truthfully.
TEST_F(CredentialsTool, RunsAtOnceEachKeepTheOthersUsers)
{
    // Slow enough that every run's key is still being derived when the others start.
    constexpr long long kIterations = 200000;
    write(Json{{"iterations", kIterations}, {"users", {{{"user", "old"}}}}});
    const std::vector<std::string> users = {"alice", "bob", "carol", "dave"};
    add_at_once(users, kIterations);
    EXPECT_EQ(user_names(), (std::vector<std::string>{"alice", "bob", "carol", "dave", "old"}));
    for (const std::string& user : users) {
        EXPECT_EQ(sign_in(user, user + "-pw"), signin::SignInOutcome::SignedIn) << user;
    }
}

// Runs at once through a link that leads to no file yet: those that begin before the first save
// creates the file and those that begin after take one and the same lock, so none saves over
// another's user.
TEST_F(CredentialsTool, RunsAtOnceThroughALinkToNoFileYetKeepEveryUser)
{
    const fs::path real = dir() / "real" / "credentials.json";
    fs::create_directories(real.parent_path());
    fs::create_directories(file().parent_path());
    fs::create_symlink(fs::path("..") / "real" / "credentials.json", file());
    std::vector<std::string> users;
    for (int k = 0; k < 20; ++k) {
        users.push_back("user" + std::to_string(10 + k));
    }
    // Enough rounds that the runs reach their save together, some before the first save and
    // some after it.
    constexpr long long kIterations = 50000;
    add_at_once(users, kIterations);
    EXPECT_EQ(user_names(), users);
    EXPECT_TRUE(fs::is_symlink(file()));
}

// Runs at once on NFS (which locks only through a handle open for writing) and where the file
// system offers no locks at all, modelled by a library preloaded into each run: the runs still
// save one at a time, and every user is kept.
TEST_F(CredentialsTool, RunsAtOnceKeepEveryUserOnFileSystemsThatLockOtherwise)
{
    const std::string asan_options =
        std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    for (const char* locks : {"nfs", "none", "unsupported"}) {
        SCOPED_TRACE(locks);
        fs::remove_all(file().parent_path());
        ::setenv("KA_TEST_LOCKS", locks, 1);
        ::setenv("LD_PRELOAD", KA_LOCK_MODEL_LIBRARY, 1);
        // A sanitized run wants its runtime first; the model is preloaded before it.
        ::setenv("ASAN_OPTIONS", (asan_options + ":verify_asan_link_order=0").c_str(), 1);
        const std::vector<std::string> users = {"alice", "bob", "carol", "dave", "erin"};
        add_at_once(users, 20000);
        ::unsetenv("KA_TEST_LOCKS");
        ::unsetenv("LD_PRELOAD");
        ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);

        EXPECT_EQ(user_names(), users);
        EXPECT_FALSE(fs::exists(core::rewrite_lock_file(file())));
    }
}

// A writer that took the lock through the link before the file existed, and has since created
// it, still holds the lock a run that begins now asks for: the run waits, then refuses.
TEST_F(CredentialsTool, TheLockTakenBeforeTheFileExistedStillHoldsOnceItDoes)
{
    const fs::path real = dir() / "real" / "credentials.json";
    fs::create_directories(real.parent_path());
    fs::create_directories(file().parent_path());
    fs::create_symlink(fs::path("..") / "real" / "credentials.json", file());
    const core::FileLock held = core::lock_for_rewrite(file());
    ASSERT_TRUE(held.held()) << held.error();
    std::ofstream(real) << Json{{"iterations", 3}, {"users", {{{"user", "old"}}}}}.dump(2);
    const std::string before = slurp(real);
    std::vector<std::string> arguments = args("alice");
    arguments.insert(arguments.begin(), {"--lock-wait-ms", "200"});

    const ToolRun result = run_tool(dir(), arguments, "alice-pw\nalice-pw\n");

    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(slurp(real), before);
}

// Another program holds the file's lock for longer than a run waits: the run refuses, says
// why, and the file stays byte for byte.
TEST_F(CredentialsTool, ARunThatCannotHaveTheLockRefusesAndChangesNothing)
{
    write(Json{{"iterations", 3}, {"users", {{{"user", "old"}}}}});
    const std::string before = slurp(file());
    const core::FileLock held = core::lock_for_rewrite(file());
    ASSERT_TRUE(held.held()) << held.error();
    std::vector<std::string> arguments = args("alice");
    arguments.insert(arguments.begin(), {"--lock-wait-ms", "200"});

    const ToolRun result = run_tool(dir(), arguments, "alice-pw\nalice-pw\n");

    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("en cours de modification"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("rien n'a \u00e9t\u00e9 modifi\u00e9"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("alice-pw"), std::string::npos) << result.output;
    EXPECT_EQ(slurp(file()), before);
}

// A credentials file reached through a link is updated where it lives; the link stays.
TEST_F(CredentialsTool, ALinkedFileIsUpdatedWhereItLivesAndStaysALink)
{
    const fs::path real = dir() / "shared" / "credentials.json";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << Json{{"iterations", 3}, {"users", {{{"user", "old"}}}}}.dump(2);
    fs::create_directories(file().parent_path());
    fs::create_symlink(fs::path("..") / "shared" / "credentials.json", file());

    ASSERT_EQ(run("alice", "alice-pw\nalice-pw\n").status, 0);

    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), fs::path("..") / "shared" / "credentials.json");
    EXPECT_EQ(user_names(), (std::vector<std::string>{"alice", "old"}));
    EXPECT_EQ(sign_in("alice", "alice-pw"), signin::SignInOutcome::SignedIn);
    EXPECT_EQ((fs::status(real).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
