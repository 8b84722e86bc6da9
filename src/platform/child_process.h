#pragma once

// Running a child process with an argument list, never through a shell.

#include "platform/platform.h"

#include <sys/types.h>

namespace platform {

// Runs a child process as the request says; never through a shell. Needs no
// event loop, so it may block any thread, the GUI thread included.
ProcessResult run_child_process(const ProcessRequest& request);

// Starts a launcher (a program that hands work to another, as xdg-open does)
// writing to our own standard output, and waits for it at most `wait`. Its
// standard error goes to a file of its own: when it ends within the wait, the
// result's standard_error holds what it wrote (also passed on to ours). One
// still running then is left to run on its own, neither killed nor waited
// for: its id joins `left_running`, for reap_launchers.
ProcessResult run_launcher(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds wait, std::vector<pid_t>& left_running);

// Collects the exit of those launchers that have ended since.
void reap_launchers(std::vector<pid_t>& left_running);

} // namespace platform
