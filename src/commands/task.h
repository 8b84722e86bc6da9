#pragma once

#include "core/json_file.h"
#include "tasks/task.h"

#include <QDateTime>

#include <iostream>
#include <optional>
#include <ostream>
#include <string>

namespace core {
class Clock;
}

namespace commands {

// A task timed by the typed "start task" and "end task" commands. Its
// notices go to the output stream; nothing is written anywhere else.
class Task {
public:
    // An empty date means today's, as "%d/%m/%Y".
    Task(std::string task_name, const core::Clock& clock, std::string task_date = {},
         std::ostream& out = std::cout);

    // Notes the local start time and prints "Task '<name>' started at HH:MM:SS.".
    void start();
    // Notes the local end time and, when the task was started, its duration
    // in minutes; prints the end with the duration, or that the task had not
    // been started.
    void end();

    // The time-log row, in this key order: "DATE", "DÉBUT" and "FIN"
    // ("%H:%M" or empty), "TACHES", "DUREE (en minutes)" (two decimals, empty
    // when none or zero).
    core::Json to_dict() const;

    std::string name;
    std::string date;
    std::optional<QDateTime> start_time;
    std::optional<QDateTime> end_time;
    std::optional<double> duration_minutes;

private:
    const core::Clock* clock_;
    std::ostream* out_;
};

// A duration as the replies write it: two decimals, a decimal point.
using tasks::format_minutes;

} // namespace commands
