#pragma once

#include "tasks/time_log_row.h"

#include <QDateTime>

#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

namespace core {
class Clock;
}

namespace tasks {

// The record of one timed task (the task panel's and the typed "start task" command's), and
// the time-log row it becomes.
class Task {
public:
    // An empty date means today's, "%d/%m/%Y", from the wall clock. The
    // start and end notices are diagnostics, written to `out`;
    // `not_started_notice` is the line end() writes for a record that was
    // never started (none when empty).
    Task(std::string name, const core::Clock& clock, std::string date = {},
         std::ostream& out = std::cout, std::string not_started_notice = {});

    // Takes the start time; a second call starts the record anew.
    void start();
    // Takes the end time and, when started, the duration since the start.
    void end();

    // "DATE", "DÉBUT" ("%H:%M" or ""), "FIN" ("%H:%M" or ""), "TACHES" and
    // "DUREE (en minutes)" (two decimals, "" only when there is no duration).
    TimeLogRow to_dict() const;

    std::string name;
    std::string date;
    std::optional<QDateTime> start_time, end_time; // wall clock, for the texts
    std::optional<double> duration_minutes;        // from clock.monotonic()

private:
    const core::Clock* clock_;
    std::ostream* out_;
    std::string not_started_notice_;
    // Durations come from the monotonic clock, so setting the system clock
    // while a task runs cannot shift or negate them.
    std::optional<std::chrono::steady_clock::time_point> start_monotonic_;
};

// Minutes as the time log writes them: fixed notation, two decimals, a point
// whatever the locale.
std::string format_minutes(double minutes);

} // namespace tasks
