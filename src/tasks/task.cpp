/*
 * Times one task and turns it into a row of the time log. start() and end() take wall time for the
 * texts and monotonic time for the duration, and write messages to the stream. to_dict() works at
 * any stage, with empty text for what is not yet known. The clock and the stream are held by
 * address, so both must outlive the task.
 */
#include "tasks/task.h"

#include "core/clock.h"

#include <array>
#include <charconv>

namespace tasks {

namespace {

std::string time_text(const std::optional<QDateTime>& time, const char* format)
{
    return time ? time->toString(QString::fromLatin1(format)).toStdString() : std::string();
}

} // namespace

std::string format_minutes(double minutes)
{
    // std::to_chars ignores the C locale, which Qt sets from the environment
    // (a French locale would otherwise give a comma).
    // 512 characters hold every double in fixed notation.
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), minutes,
                                      std::chars_format::fixed, 2);
    return std::string(buffer.data(), result.ec == std::errc() ? result.ptr : buffer.data());
}

Task::Task(std::string task_name, const core::Clock& clock, std::string task_date,
           std::ostream& out, std::string not_started_notice)
    : name(std::move(task_name)), date(std::move(task_date)), clock_(&clock), out_(&out),
      not_started_notice_(std::move(not_started_notice))
{
    // An empty date becomes the day of construction, not of start().
    if (date.empty()) {
        date = clock.now().date().toString(QStringLiteral("dd/MM/yyyy")).toStdString();
    }
}

void Task::start()
{
    start_time = clock_->now();
    start_monotonic_ = clock_->monotonic();
    *out_ << "Task '" << name << "' started at " << time_text(start_time, "HH:mm:ss") << ".\n";
}

void Task::end()
{
    end_time = clock_->now();
    // Without a start, end_time is still set but the duration is left as it was.
    if (!start_monotonic_) {
        if (!not_started_notice_.empty()) {
            *out_ << not_started_notice_ << "\n";
        }
        return;
    }
    // Fractional minutes, unaffected by wall clock changes: 90 seconds give 1.5, written "1.50".
    const std::chrono::duration<double, std::ratio<60>> elapsed =
        clock_->monotonic() - *start_monotonic_;
    duration_minutes = elapsed.count();
    *out_ << "Task '" << name << "' ended at " << time_text(end_time, "HH:mm:ss")
          << " with a duration of " << format_minutes(*duration_minutes) << " minutes.\n";
}

TimeLogRow Task::to_dict() const
{
    TimeLogRow row = TimeLogRow::object();
    row["DATE"] = date;
    // Seconds are dropped here but count in the duration: 10:00:50 to 10:01:10 gives "10:00",
    // "10:01" and "0.33".
    row["DÉBUT"] = time_text(start_time, "HH:mm");
    row["FIN"] = time_text(end_time, "HH:mm");
    row["TACHES"] = name;
    row["DUREE (en minutes)"] = duration_minutes ? format_minutes(*duration_minutes) : "";
    return row;
}

} // namespace tasks
