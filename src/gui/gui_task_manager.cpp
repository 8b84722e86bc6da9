/*
 * Runs one timed task at a time for the window and hands each finished task's row to a queue that
 * writes the workbook. Whether current_task_ holds a value decides the mode: with a task, a tick
 * refreshes the elapsed time and a target timer may ask whether the task is done; without one, an
 * idle checker sends reminders. Starting a task cancels the idle checker and ending it starts the
 * checker again, while the periodic save runs in both modes. Timers are one-shot: a callback
 * empties its stored id first, then arms the next wait if one is needed.
 */
#include "gui/gui_task_manager.h"

#include "core/clock.h"
#include "core/logging.h"
#include "core/random.h"
#include "operations/event_loop_wait.h"
#include "tasks/idle_reminders.h"

#include <QLineEdit>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace gui {

namespace {

// Must match the key that to_dict writes: end_task falls back to an empty text when the key is
// absent, which would show as 0 minutes.
const char* const kDurationKey = "DUREE (en minutes)";
constexpr std::int64_t kMinimumCheckSeconds = 5;

// The duration text of a row as a number; "" counts as 0.
double logged_minutes(const std::string& text)
{
    if (text.empty()) {
        return 0.0;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number. "12.5 min" parses as 12.5 but leaves " min" unread, so it
    // throws; end_task catches that.
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("could not convert string to float: '" + text + "'");
    }
    return value;
}

std::string two_digits(std::int64_t value)
{
    // Pads but never cuts: 7 gives "07" and 125 gives "125". The buffer has room for any 64-bit
    // value with its sign.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(value));
    return buffer;
}

// The queue's services: its waits for a lock keep the window alive, and what the user does
// meanwhile (ending a task, closing) is held back by the queue until the wait is over.
tasks::TimeLogQueue::Services queue_services(const TaskManagerGUI::Services& services)
{
    core::Deadline::Pause pause = services.lock_pause;
    if (!pause) {
        pause = [](std::chrono::milliseconds duration) {
            operations::QtEventLoopWait(operations::QtEventLoopWait::UserInput::AtOnce)
                .wait(duration);
        };
    }
    return {services.clock, services.save_and_process_excel, services.store_pending_rows,
            std::move(pause)};
}

} // namespace

// The queue is built from the members output_ and services_, because the parameters have been
// moved from by then. Members are initialised in declaration order, so both must stay declared
// before queue_.
TaskManagerGUI::TaskManagerGUI(QLineEdit* input_entry, tasks::Output output,
                               TextCallback update_label, TextCallback set_button_text,
                               Services services)
    : input_entry_(input_entry), output_(std::move(output)), update_label_(std::move(update_label)),
      set_button_text_(std::move(set_button_text)), services_(std::move(services)),
      queue_(services_.excel_file_path, output_, queue_services(services_))
{
    // Later code dereferences this pointer without a check, for instance when a task is created,
    // so it has to be set before any timer or task starts.
    if (services_.diagnostics == nullptr) {
        services_.diagnostics = &std::cout;
    }
    // The writer creates the folder too; a folder that cannot be made now
    // must not keep the window from opening.
    const std::filesystem::path folder = queue_.workbook().parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            core::logging::warning("Cannot create the folder " + folder.string() + ": " +
                                   error.message());
        }
    }
    start_active_task_checker();
    periodic_excel_save();
}

TaskManagerGUI::~TaskManagerGUI()
{
    // The timers may outlive the panel; none may call back into it.
    stop_timers();
}

void TaskManagerGUI::send(const std::string& text, const std::string& tag)
{
    output_(text + "\n", tag);
}

// Takes the stored id by reference and empties it, so cancelling twice, or cancelling a timer that
// was not armed, does nothing.
void TaskManagerGUI::cancel(std::optional<Timers::Id>& id)
{
    if (id) {
        services_.timers->cancel(*id);
        id.reset();
    }
}

// The task button's action: ends the running task, or starts one named after the input line. The
// name is trimmed first, so a line of blanks counts as no name.
void TaskManagerGUI::toggle_task()
{
    if (current_task_) {
        end_task();
        return;
    }
    const std::string name = input_entry_->text().trimmed().toStdString();
    if (name.empty()) {
        send("Please enter a task name in the input field before starting.", "alert_down");
        return;
    }
    input_entry_->clear();
    ask_duration(name);
}

// No answer starts nothing, whereas an answer of 0 starts the task without a target timer.
void TaskManagerGUI::ask_duration(const std::string& task_name)
{
    const std::optional<double> target = services_.dialogs->ask_duration(task_name);
    if (target) {
        start_task_internal(task_name, *target);
    }
}

void TaskManagerGUI::start_task_internal(const std::string& task_name,
                                         double target_duration_minutes)
{
    // toggle_task made this check before the duration question was put; it is repeated because the
    // answer comes later.
    if (current_task_) {
        send("Cannot start: another task is already running.", "alert_down");
        return;
    }
    current_task_.emplace(task_name, *services_.clock, std::string(), *services_.diagnostics);
    current_task_->start();
    // Used for the running label only; the duration that is logged comes from the task's own row.
    start_time_monotonic_ = services_.clock->monotonic();
    set_button_text_("End Task");
    send("Task '" + task_name + "' started. ", "system");
    if (target_duration_minutes > 0) {
        send("Target duration set to " + tasks::format_minutes(target_duration_minutes) +
                 " minutes.",
             "system");
    }
    update_elapsed_time_display();
    if (target_duration_minutes > 0) {
        run_fixed_duration_timer(target_duration_minutes);
    }
    cancel_active_task_checker();
}

void TaskManagerGUI::update_elapsed_time_display()
{
    if (!current_task_ || !start_time_monotonic_) {
        cancel_elapsed_timer();
        return;
    }
    // Measured from the start each time rather than by counting ticks, so a late tick adds no
    // lasting error. 3725 seconds give 3725 / 3600 = 1, 125 / 60 = 2 and 3725 % 60 = 5, shown as
    // 01:02:05.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                             services_.clock->monotonic() - *start_time_monotonic_)
                             .count();
    update_label_("\xE2\x8F\xB3 " + current_task_->name + " (" + two_digits(elapsed / 3600) + ":" +
                  two_digits(elapsed % 3600 / 60) + ":" + two_digits(elapsed % 60) + ")");
    // Drops a tick still pending, so that a direct call cannot leave two chains of ticks running.
    cancel_elapsed_timer();
    elapsed_timer_id_ = services_.timers->after(kTick, [this] {
        elapsed_timer_id_.reset();
        update_elapsed_time_display();
    });
}

void TaskManagerGUI::cancel_elapsed_timer()
{
    cancel(elapsed_timer_id_);
}

void TaskManagerGUI::cancel_fixed_duration_timer()
{
    cancel(timer_id_);
}

// Replaces any earlier target timer. With a duration of 0 or less, or no task, it only cancels.
void TaskManagerGUI::run_fixed_duration_timer(double duration_minutes)
{
    cancel_fixed_duration_timer();
    if (duration_minutes > 0 && current_task_) {
        send("Timer set for " + tasks::format_minutes(duration_minutes) + " more minutes...",
             "system");
        timer_id_ = services_.timers->after(minutes_to_delay(duration_minutes),
                                            [this] { ask_if_task_finished(); });
    }
}

void TaskManagerGUI::ask_if_task_finished()
{
    timer_id_.reset();
    if (!current_task_) {
        return;
    }
    // end_task and ask_more_time look for a running task themselves, so an answer given after the
    // task is gone only produces a message.
    switch (services_.dialogs->ask_if_task_finished(current_task_->name)) {
    case TaskDialogs::TargetAnswer::Finished:
        end_task();
        break;
    case TaskDialogs::TargetAnswer::MoreTime:
        ask_more_time();
        break;
    // The task runs on with no target timer armed, so the question is not put again.
    case TaskDialogs::TargetAnswer::Dismissed:
        break;
    }
}

void TaskManagerGUI::ask_more_time()
{
    if (!current_task_) {
        send("Cannot add time: No task is currently running.", "alert_down");
        return;
    }
    const std::optional<double> minutes = services_.dialogs->ask_more_time();
    if (minutes) {
        run_fixed_duration_timer(*minutes);
    }
}

void TaskManagerGUI::end_task()
{
    cancel_elapsed_timer();
    cancel_fixed_duration_timer();
    if (!current_task_) {
        send("Attempted to end task, but no task was running.", "system");
        return;
    }
    // The name and the row are copied out before the reset below destroys the task.
    const std::string name = current_task_->name;
    current_task_->end();
    const tasks::TimeLogRow row = current_task_->to_dict();
    current_task_.reset();
    start_time_monotonic_.reset();
    set_button_text_("Start Task");
    // Only the messages depend on reading the duration. If it cannot be read, the row is still
    // queued below.
    try {
        const std::string duration =
            tasks::format_minutes(logged_minutes(row.value(kDurationKey, std::string())));
        update_label_("\xE2\x9C\x85 " + name + " (" + duration + " min)");
        send("\xE2\x9C\x85 Task '" + name + "' finished. Duration: " + duration + " min",
             "alert_up");
    } catch (const std::exception& error) {
        send("Error processing task end data for '" + name + "'. Error: " + error.what(),
             "alert_down");
        update_label_("\xE2\x9C\x85 " + name + " (error)");
    }
    // After the finished line, so that a failure to store the row reads as
    // news about a finished task.
    queue_.append(row);
    start_active_task_checker();
}

// The interval applies to the next wait only: the timer calls this without an argument, so later
// waits use the default. Arming after the write counts the wait from the write's end.
void TaskManagerGUI::periodic_excel_save(std::chrono::milliseconds interval)
{
    queue_.write_due();
    arm_periodic_save(interval);
}

void TaskManagerGUI::arm_periodic_save(std::chrono::milliseconds interval)
{
    cancel(periodic_save_timer_id_);
    periodic_save_timer_id_ = services_.timers->after(interval, [this] {
        periodic_save_timer_id_.reset();
        periodic_excel_save();
    });
}

void TaskManagerGUI::cancel_periodic_save()
{
    if (periodic_save_timer_id_) {
        cancel(periodic_save_timer_id_);
        *services_.diagnostics << "Cancelled periodic save timer.\n";
    }
}

// Returns false while busy, without ending the task or touching the timers, and also when the
// flush decides against closing.
bool TaskManagerGUI::save_before_close()
{
    if (busy()) {
        return false;
    }
    // A task still running is ended now: the time spent on it so far is
    // the user's record as much as a task ended by the button.
    if (current_task_) {
        end_task();
    }
    // Has to follow end_task, which arms the idle checker again.
    stop_timers();
    const bool close =
        queue_.flush_before_close([this](std::size_t count, const std::string& cause) {
            return services_.dialogs->close_with_unsaved_tasks(count, cause);
        });
    if (!close) {
        // The window stays: so do the reminders and the writes.
        start_active_task_checker();
        // Arms the timer without calling write_due, since the flush has only just run.
        arm_periodic_save(kSaveInterval);
    }
    return close;
}

void TaskManagerGUI::stop_timers()
{
    // A new timer id must be added to this list, because the destructor and the close both rely on
    // it.
    for (auto* id :
         {&timer_id_, &elapsed_timer_id_, &checker_timer_id_, &periodic_save_timer_id_}) {
        cancel(*id);
    }
}

void TaskManagerGUI::active_task_checker()
{
    checker_timer_id_.reset();
    if (current_task_) {
        return;
    }
    const auto reminders = tasks::idle_reminders();
    send(std::string("\xF0\x9F\xA4\x94 ") + reminders[services_.random->index(reminders.size())],
         "alert_down");
    start_active_task_checker();
}

// Cancels the pending wait first, so a repeated call restarts the full interval instead of adding
// a second reminder.
void TaskManagerGUI::start_active_task_checker()
{
    cancel_active_task_checker();
    checker_timer_id_ =
        services_.timers->after(std::chrono::milliseconds(check_interval_ms_), [this] {
            checker_timer_id_.reset();
            active_task_checker();
        });
}

void TaskManagerGUI::cancel_active_task_checker()
{
    cancel(checker_timer_id_);
}

void TaskManagerGUI::set_check_interval(std::int64_t interval_seconds)
{
    // The timers cannot wait longer than this.
    const std::int64_t longest = kLongestTimerDelay.count() / 1000;
    // A request for 3 becomes 5 and is reported below; one above the longest delay is lowered
    // without a message. Limiting before the multiplication keeps the milliseconds within what a
    // timer accepts.
    const std::int64_t adjusted =
        std::min(std::max(interval_seconds, kMinimumCheckSeconds), longest);
    if (adjusted > interval_seconds) {
        send("Check interval adjusted to minimum: " + std::to_string(kMinimumCheckSeconds) +
                 " seconds.",
             "system");
    }
    const std::int64_t interval_ms = adjusted * 1000;
    // An unchanged interval leaves the reminder already pending on its course.
    if (interval_ms == check_interval_ms_) {
        return;
    }
    check_interval_ms_ = interval_ms;
    *services_.diagnostics << "Task check interval set to " << check_interval_ms_ << " ms\n";
    send("Idle check interval set to " + std::to_string(adjusted) + " seconds.", "system");
    if (!current_task_) {
        start_active_task_checker();
        send("Idle checker restarted with new interval.", "system");
    } else {
        send("New interval (" + std::to_string(adjusted) +
                 "s) will be used when the current task ends.",
             "system");
    }
}

} // namespace gui
