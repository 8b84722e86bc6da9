/*
 * Tracks one outage at a time and words the lines about it. failed() opens an outage or extends
 * it, succeeded() closes it, and both return text that the caller passes to log_outage_line(). The
 * start time and the count stay as they are after a recovery, until the next first failure sets
 * them anew.
 */
#include "monitors/outage_log.h"

#include "core/logging.h"

#include <cstdio>

namespace monitors {

namespace {

std::string attempts_text(long long failures)
{
    return std::to_string(failures) + (failures == 1 ? " failed attempt" : " failed attempts");
}

} // namespace

OutageLog::OutageLog(std::string monitor, const core::Clock& clock,
                     std::chrono::milliseconds reminder_every)
    : monitor_(std::move(monitor)), clock_(clock), reminder_every_(reminder_every)
{
}

std::optional<std::string> OutageLog::failed(const std::string& reason)
{
    const auto now = clock_.monotonic();
    if (!down_) {
        down_ = true;
        failures_ = 1;
        since_ = now;
        last_line_ = now;
        return monitor_ + " unavailable: " + reason;
    }
    // Silent failures are counted too. With one failure a minute and a ten-minute reminder, the
    // first reminder comes at the eleventh failure and says "10 min (11 failed attempts)".
    ++failures_;
    if (now - last_line_ < reminder_every_) {
        return std::nullopt;
    }
    // The next reminder is timed from this line, while since_ stays put so that the length covers
    // the whole outage.
    last_line_ = now;
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(now - since_);
    return monitor_ + " still unavailable after " + outage_length_text(length) + " (" +
           attempts_text(failures_) + "): " + reason;
}

std::optional<std::string> OutageLog::succeeded()
{
    if (!down_) {
        return std::nullopt;
    }
    down_ = false;
    const auto length =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonic() - since_);
    return monitor_ + " available again after " + outage_length_text(length) + " (" +
           attempts_text(failures_) + ")";
}

// Each unit is cut off, not rounded: 119 s gives "1 min", and 7500 s is 125 minutes, so "2 h 05
// min".
std::string outage_length_text(std::chrono::milliseconds length)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
    if (seconds < 60) {
        return std::to_string(seconds) + " s";
    }
    const long long minutes = seconds / 60;
    if (minutes < 60) {
        return std::to_string(minutes) + " min";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
    return text;
}

void log_outage_line(const std::optional<std::string>& line)
{
    if (line) {
        core::logging::warning(*line);
    }
}

} // namespace monitors
