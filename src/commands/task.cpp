#include "commands/task.h"

#include "core/clock.h"

namespace commands {

namespace {

std::string time_text(const std::optional<QDateTime>& time, const char* format)
{
    return time ? time->toString(QString::fromLatin1(format)).toStdString() : std::string();
}

} // namespace

Task::Task(std::string task_name, const core::Clock& clock, std::string task_date,
           std::ostream& out)
    : name(std::move(task_name)), date(std::move(task_date)), clock_(&clock), out_(&out)
{
    if (date.empty()) {
        date = clock.now().date().toString(QStringLiteral("dd/MM/yyyy")).toStdString();
    }
}

void Task::start()
{
    start_time = clock_->now();
    *out_ << "Task '" << name << "' started at " << time_text(start_time, "HH:mm:ss") << ".\n";
}

void Task::end()
{
    end_time = clock_->now();
    if (!start_time) {
        *out_ << "La tâche n'a pas encore été démarrée.\n";
        return;
    }
    duration_minutes = static_cast<double>(start_time->msecsTo(*end_time)) / 1000.0 / 60.0;
    *out_ << "Task '" << name << "' ended at " << time_text(end_time, "HH:mm:ss")
          << " with a duration of " << format_minutes(*duration_minutes) << " minutes.\n";
}

core::Json Task::to_dict() const
{
    core::Json row = core::Json::object();
    row["DATE"] = date;
    row["DÉBUT"] = time_text(start_time, "HH:mm");
    row["FIN"] = time_text(end_time, "HH:mm");
    row["TACHES"] = name;
    row["DUREE (en minutes)"] =
        duration_minutes && *duration_minutes != 0.0 ? format_minutes(*duration_minutes) : "";
    return row;
}

} // namespace commands
