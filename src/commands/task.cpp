/*
 * Keeps one typed task at a time and words the replies about it; start fills current_ and end
 * empties it.
 */
#include "commands/task.h"

#include "core/clock.h"

namespace commands {

TypedTaskTimer::TypedTaskTimer(const core::Clock& clock, std::ostream& out)
    : clock_(clock), out_(out)
{
}

std::string TypedTaskTimer::start(std::string name)
{
    // The new record is built in full before the assignment destroys the old one.
    current_ = std::make_unique<tasks::Task>(std::move(name), clock_, std::string(), out_,
                                             NOT_STARTED_NOTICE);
    current_->start();
    return "Task '" + current_->name + "' started.";
}

std::string TypedTaskTimer::end()
{
    if (!current_) {
        return "No task is currently running.";
    }
    // Moving the record out leaves current_ null before the task ends, so a second end finds none;
    // the record itself is destroyed on return.
    const std::unique_ptr<tasks::Task> task = std::move(current_);
    task->end();
    // The typed reply leaves a zero duration out, where the time log writes 0.00.
    const std::string duration = task->duration_minutes && *task->duration_minutes != 0.0
                                     ? tasks::format_minutes(*task->duration_minutes)
                                     : std::string();
    return "Task '" + task->name + "' ended. Duration: " + duration + " minutes.";
}

} // namespace commands
