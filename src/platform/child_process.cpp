/*
 * Runs other programs in two ways and reports how each ended. The first turns a request into a
 * configured QProcess, which is either started detached or waited for and killed at its time
 * limit. The second spawns a launcher with posix_spawnp and polls for its exit; one that outlasts
 * the wait is never killed, and its process id goes into a list the caller owns. That list is the
 * only state that lives from one call to the next, and each new launch first clears it of
 * launchers that have ended.
 */
#include "platform/child_process.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

QString to_qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

void configure(QProcess& process, const ProcessRequest& request)
{
    process.setProgram(to_qstring(request.program));
    QStringList arguments;
    for (const auto& argument : request.arguments) {
        arguments << to_qstring(argument);
    }
    process.setArguments(arguments);
    if (!request.working_directory.empty()) {
        process.setWorkingDirectory(QString::fromStdString(request.working_directory.string()));
    }
    // Removals come before additions, so a name in both lists ends up set: removing LANG and also
    // giving LANG=C leaves the child with LANG=C.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& name : request.environment_removed) {
        environment.remove(to_qstring(name));
    }
    for (const auto& [name, value] : request.environment) {
        environment.insert(to_qstring(name), to_qstring(value));
    }
    process.setProcessEnvironment(environment);
    // A child that reads its input gets end-of-file at once instead of
    // blocking the waiting caller for ever.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(request.capture_output ? QProcess::SeparateChannels
                                                         : QProcess::ForwardedChannels);
}

std::string start_failure(const ProcessRequest& request, const QProcess& process)
{
    return "could not start '" + request.program + "': " + process.errorString().toStdString();
}

ProcessResult run_detached(QProcess& process, const ProcessRequest& request)
{
    ProcessResult result;
    // Nothing is known of a detached child after this, so exit_code keeps its default of -1 and
    // succeeded() rests on running alone.
    if (!process.startDetached()) {
        result.error = start_failure(request, process);
        return result;
    }
    result.started = true;
    result.running = true;
    return result;
}

// Shared by both ways of running a child. exit_code is left at -1, so callers must look at crashed
// before they read it.
void mark_signalled(ProcessResult& result, const std::string& program, int signal)
{
    result.crashed = true;
    result.signal = signal;
    result.error = "'" + program + "' was stopped by signal " + std::to_string(signal);
}

// An unnamed file in the temporary folder for a launcher's standard error:
// unlike a pipe it needs no reader, so a launcher we stop waiting for (and
// the application it runs) can write to it for as long as it lives. -1 when
// none can be made.
int open_scratch_file()
{
    const char* tmpdir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    // O_TMPFILE makes a file that never has a name, but not every filesystem supports it; the
    // named file below is the fallback. O_CLOEXEC keeps this descriptor out of the child, which
    // gets only the copy made as its standard error.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    std::string pattern = folder + "/ka-launcher-XXXXXX";
    // mkostemp writes the name it chose into pattern, and unlink then takes that name away. The
    // file itself lasts until its last descriptor is closed.
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(pattern.c_str());
    }
    return named;
}

// Our hold on that file; the launcher keeps its own.
class ScratchFile {
public:
    ScratchFile() : fd_(open_scratch_file()) {}
    ~ScratchFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would hold the same descriptor, and it would be closed twice.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string read_whole(int fd)
{
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // The launcher's standard error is a duplicate of this descriptor and shares its file
        // position. After the launcher has written 300 bytes that position is 300, so a plain read
        // would find nothing; pread starts from its own offset and leaves the shared position
        // alone for a process still writing.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        // End of file and a read error both end the loop, and what was read so far is kept.
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

// What the launcher wrote goes on to our own standard error, as it would
// have without the capture.
void pass_on(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // One write may take only part of the text: if 4 of 10 bytes are taken, the next round
        // starts at byte 4. On an error the rest is dropped, since the launcher's outcome does not
        // depend on it.
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string bytes(const QByteArray& data)
{
    // The length is passed so that zero bytes in the output do not cut it short.
    return std::string(data.constData(), data.size());
}

// QProcess counts in int milliseconds, -1 for no limit.
int wait_limit(const ProcessRequest& request)
{
    if (!request.timeout) {
        return -1;
    }
    // The lower bound keeps a negative timeout from turning into "no limit": -1 ms becomes 0. The
    // upper bound keeps a long one within int: 3000000000 ms becomes 2147483647.
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(request.timeout->count(), 0, INT_MAX));
}

} // namespace

ProcessResult run_child_process(const ProcessRequest& request)
{
    ProcessResult result;
    if (request.program.empty()) {
        result.error = "could not start a process: no program given";
        return result;
    }
    QProcess process;
    configure(process, request);
    if (!request.wait) {
        return run_detached(process, request);
    }
    process.start();
    // The start itself has no time limit; the request's timeout begins to count only once the
    // child is running.
    if (!process.waitForStarted(-1)) {
        result.error = start_failure(request, process);
        return result;
    }
    result.started = true;
    // waitForFinished also returns false when the child is no longer running, so the state is
    // checked too before this is called a timeout.
    if (!process.waitForFinished(wait_limit(request)) && process.state() != QProcess::NotRunning) {
        result.timed_out = true;
        process.kill();
        // The killed child is waited for, so that it is gone and its last output can be read
        // below.
        process.waitForFinished(-1);
    }
    // This is done after a timeout as well, so the caller gets what the child wrote before it was
    // killed.
    if (request.capture_output) {
        result.standard_output = bytes(process.readAllStandardOutput());
        result.standard_error = bytes(process.readAllStandardError());
    }
    // Tested first because our own kill also shows up as CrashExit and would otherwise be reported
    // as a crash.
    if (result.timed_out) {
        result.error = "'" + request.program + "' was stopped after " +
                       std::to_string(request.timeout->count()) + " ms";
    } else if (process.exitStatus() == QProcess::CrashExit) {
        // On Unix Qt keeps the number of the signal that ended the child.
        mark_signalled(result, request.program, process.exitCode());
    } else {
        result.exit_code = process.exitCode();
    }
    return result;
}

ProcessResult run_launcher(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds wait, std::vector<pid_t>& left_running)
{
    reap_launchers(left_running);
    ProcessResult result;
    std::vector<char*> argv;
    // The casts only satisfy the signature of posix_spawnp, which does not change the strings. The
    // pointers stay valid because program and arguments outlive the call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const ScratchFile errors;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Without a scratch file the launcher inherits our standard error: its messages still appear
    // there, but standard_error stays empty.
    if (errors.fd() >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errors.fd(), STDERR_FILENO);
    }
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so failure and not errno goes into the
    // message.
    const int failure =
        ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        result.error = "could not start '" + program + "': " + std::strerror(failure);
        return result;
    }
    result.started = true;
    const auto give_up = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        // WNOHANG makes this a poll: the id means the launcher has ended, 0 that it still runs,
        // and -1 an error.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status)) {
                result.exit_code = WEXITSTATUS(status);
            } else {
                mark_signalled(result, program, WTERMSIG(status));
            }
            if (errors.fd() >= 0) {
                result.standard_error = read_whole(errors.fd());
                pass_on(result.standard_error);
            }
            return result;
        }
        // An interrupted call is no answer, so it falls through to the time check and is tried
        // again.
        if (ended < 0 && errno != EINTR) {
            // Reaped by someone else (SIGCHLD ignored): it did start, and
            // its status is lost.
            result.error = "could not wait for '" + program + "': " + std::strerror(errno);
            // With started this makes succeeded() true. The id does not join left_running, as
            // there is no exit left to collect.
            result.running = true;
            return result;
        }
        // Checked after the poll, so even a wait of zero looks at the launcher once.
        if (std::chrono::steady_clock::now() >= give_up) {
            result.running = true;
            left_running.push_back(pid);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void reap_launchers(std::vector<pid_t>& left_running)
{
    // A result of 0 means still running, and the id stays. A collected id must leave the list,
    // because the system may give its number to a later child whose exit would then be taken here.
    // An error removes the id too, as there is nothing to wait for.
    std::erase_if(left_running, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

} // namespace platform
