#pragma once

#include "tasks/task.h"

#include <iostream>
#include <memory>
#include <ostream>
#include <string>

namespace core {
class Clock;
}

namespace commands {

// The typed "start task" / "end task" timer: one running task record at a
// time and the interpreter's replies about it. Its durations come from the
// monotonic clock, like the task panel's; nothing is written to the time log.
class TypedTaskTimer {
public:
    // The record's start and end notices go to `out`.
    TypedTaskTimer(const core::Clock& clock, std::ostream& out);

    // Starts a task named `name` (today's date); a task already running is
    // dropped without being ended. Returns "Task 'NAME' started.".
    std::string start(std::string name);
    // Ends the running task: "Task 'NAME' ended. Duration: D minutes.", D
    // with two decimals and empty for a duration of exactly zero; "No task is
    // currently running." when none runs.
    std::string end();

    // The running task, or nullptr.
    const tasks::Task* current_task() const { return current_.get(); }

private:
    const core::Clock& clock_;
    std::ostream& out_;
    std::unique_ptr<tasks::Task> current_;
};

// What ending a typed task that never started writes to the notices.
inline constexpr const char* NOT_STARTED_NOTICE = "La tâche n'a pas encore été démarrée.";

} // namespace commands
