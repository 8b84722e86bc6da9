#pragma once

#include "gui/task_dialogs.h"
#include "gui/timers.h"
#include "tasks/task.h"
#include "tasks/time_log_queue.h"
#include "tasks/time_log_row.h"
#include "update_formula/todo_sheet.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QLineEdit;

namespace core {
class Clock;
class Random;
} // namespace core

namespace gui {

// The task frame's controller: times the task named in the input line, asks
// for a target and tells when it is reached, shows the elapsed time, and
// hands every ended task to the time log's queue, which it drives every 15 s.
// While no task is timed it shows an idle reminder every 150 minutes.
//
// An ended task is never dropped: the queue keeps its row, and stores it in
// the pending-rows file beside the workbook, until the writer reports it saved.
class TaskManagerGUI {
public:
    using Writer = tasks::TimeLogQueue::Writer;
    using TextCallback = std::function<void(const std::string&)>;

    struct Services {
        Timers* timers = nullptr;
        const core::Clock* clock = nullptr;
        core::Random* random = nullptr;
        TaskDialogs* dialogs = nullptr;
        // tasks::save_and_process_excel when empty, which then reports a row
        // kept for the same cause at every pass only once.
        Writer save_and_process_excel;
        // The pending-rows file beside the workbook when empty.
        tasks::TimeLogQueue::Store store_pending_rows;
        // How the panel's waits for a lock (its start, each store and pass, the close) pause on
        // the window's thread; when empty, a nested event loop that keeps the window drawn, its
        // timers running and the user's keys shown (operations::QtEventLoopWait).
        core::Deadline::Pause lock_pause;
        // The to-do workbook; the pending-rows file lives in its folder.
        std::filesystem::path excel_file_path = update_formula::TODO_SHEET.workbook;
        // Where the diagnostics the user never sees are printed.
        std::ostream* diagnostics = &std::cout;
    };

    static constexpr std::chrono::milliseconds kSaveInterval{15000};
    static constexpr std::chrono::milliseconds kTick{1000};
    static constexpr std::int64_t kDefaultCheckIntervalMs = 9000000; // 150 minutes

    // Reads the input line and clears it; `output` queues a text with its tag;
    // `update_label` and `set_button_text` change the task frame's widgets
    // (the constructor calls neither). Loads the rows a previous run left
    // unsaved and writes them at once with the first pass.
    TaskManagerGUI(QLineEdit* input_entry, tasks::Output output, TextCallback update_label,
                   TextCallback set_button_text, Services services);
    ~TaskManagerGUI();
    TaskManagerGUI(const TaskManagerGUI&) = delete;
    TaskManagerGUI& operator=(const TaskManagerGUI&) = delete;

    // The task button: ends the running task, or asks for a new one's target.
    void toggle_task();
    void ask_duration(const std::string& task_name);
    // Starts `task_name`; a target of 0 minutes means none.
    void start_task_internal(const std::string& task_name, double target_duration_minutes);
    void update_elapsed_time_display();
    void cancel_elapsed_timer();
    void cancel_fixed_duration_timer();
    void run_fixed_duration_timer(double duration_minutes);
    void ask_if_task_finished();
    void ask_more_time();
    void end_task();

    // One pass of the periodic write; arms the next one `interval` later.
    void periodic_excel_save(std::chrono::milliseconds interval = kSaveInterval);
    void cancel_periodic_save();
    // The window is closing: ends a running task, stops the panel's timers
    // and makes one last pass; rows still unsaved stay in the pending-rows
    // file for the next start. When some could not be stored there either,
    // asks the user whether to close anyway; false when the user chose to
    // stay (the panel's timers then run again). While busy(), does nothing
    // and returns false: the window closes once the wait is over.
    bool save_before_close();
    // Whether a store or a pass waits for a lock, the window's events
    // running meanwhile: the window may not close beneath it.
    bool busy() const { return queue_.busy(); }

    // Idle reminders.
    void active_task_checker();
    void start_active_task_checker();
    void cancel_active_task_checker();
    void set_check_interval(std::int64_t interval_seconds);

    const std::optional<tasks::Task>& current_task() const { return current_task_; }
    const std::vector<tasks::TimeLogRow>& task_buffer() const { return queue_.rows(); }
    const std::filesystem::path& excel_file_path() const { return queue_.workbook(); }
    const std::filesystem::path& pending_file() const { return queue_.pending_file(); }
    std::int64_t check_interval_ms() const { return check_interval_ms_; }
    bool target_timer_pending() const { return timer_id_.has_value(); }
    bool idle_check_pending() const { return checker_timer_id_.has_value(); }

private:
    void send(const std::string& text, const std::string& tag);
    void stop_timers();
    void cancel(std::optional<Timers::Id>& id);
    void arm_periodic_save(std::chrono::milliseconds interval);

    QLineEdit* input_entry_;
    tasks::Output output_;
    TextCallback update_label_;
    TextCallback set_button_text_;
    Services services_;

    std::optional<tasks::Task> current_task_;
    std::optional<Timers::Id> timer_id_;
    std::optional<Timers::Id> elapsed_timer_id_;
    std::optional<std::chrono::steady_clock::time_point> start_time_monotonic_;
    tasks::TimeLogQueue queue_;
    std::optional<Timers::Id> checker_timer_id_;
    std::int64_t check_interval_ms_ = kDefaultCheckIntervalMs;
    std::optional<Timers::Id> periodic_save_timer_id_;
};

} // namespace gui
