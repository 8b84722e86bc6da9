#include "core/logging.h"

#include "core/clock.h"

#include <QDateTime>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace core::logging {

namespace {

// Records are dropped below this level for the whole run.
constexpr Level kThreshold = Level::Warning;

struct State {
    std::mutex mutex; // one record at a time reaches the output
    std::function<void(std::string_view)> sink;
    std::atomic<const Clock*> clock{nullptr};
};

State& state()
{
    static State instance;
    return instance;
}

const Clock& current_clock()
{
    static const SystemClock system_clock;
    const Clock* clock = state().clock.load();
    return clock != nullptr ? *clock : system_clock;
}

// One write call per line, so lines from other writers to the same stream
// do not cut into ours.
void write_stderr(std::string_view line)
{
    while (!line.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // nowhere left to report a failing log
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    case Level::Critical:
        return "CRITICAL";
    }
    return "NOTSET";
}

std::string format_record(const Clock& clock, Level level, std::string_view message)
{
    const QDateTime now = clock.now().toLocalTime();
    std::string line = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toStdString();
    line += " - ";
    line += level_name(level);
    line += " - ";
    line += message;
    return line;
}

void log(Level level, std::string_view message)
{
    if (static_cast<int>(level) < static_cast<int>(kThreshold)) {
        return;
    }
    std::string line = format_record(current_clock(), level, message);
    line += '\n';
    State& s = state();
    std::lock_guard lock(s.mutex);
    try {
        if (s.sink) {
            s.sink(line);
        } else {
            write_stderr(line);
        }
    } catch (...) {
        // Logging must never be the reason an operation fails.
    }
}

void set_sink(std::function<void(std::string_view line)> sink)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void set_clock(const Clock* clock)
{
    state().clock.store(clock);
}

} // namespace core::logging
