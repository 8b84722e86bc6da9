#pragma once

// The process-wide log (WARNING and up to standard error).

#include <functional>
#include <string>
#include <string_view>

namespace core {
class Clock;
}

namespace core::logging {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// The process-wide log: records at WARNING and above are written to standard
// error as "2026-12-15 17:19:25,123 - WARNING - message", each as one whole
// line even when several threads log at once; INFO and DEBUG are dropped.
void log(Level level, std::string_view message);
inline void debug(std::string_view m)
{
    log(Level::Debug, m);
}
inline void info(std::string_view m)
{
    log(Level::Info, m);
}
inline void warning(std::string_view m)
{
    log(Level::Warning, m);
}
inline void error(std::string_view m)
{
    log(Level::Error, m);
}
inline void critical(std::string_view m)
{
    log(Level::Critical, m);
}

// Name of a level as the log prints it ("WARNING").
std::string_view level_name(Level level);

// Formats one record, without the line break.
std::string format_record(const Clock& clock, Level level, std::string_view message);

// Test hooks: the sink receives each whole line (with its line break); an
// empty function restores standard error. The clock stamps the records.
void set_sink(std::function<void(std::string_view line)> sink);
void set_clock(const Clock* clock);

} // namespace core::logging
