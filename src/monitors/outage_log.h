#pragma once

#include "core/clock.h"

#include <chrono>
#include <optional>
#include <string>

namespace monitors {

// What a monitor's failures put in the log. A monitor that polls every few
// seconds while the machine is offline would otherwise fill the log with the
// same warning: only the changes of state are written (the first failure of
// an outage with its reason, the recovery), and while the outage lasts at
// most one reminder every `reminder_every`.
//
// The decisions only: each call returns the line to log, or nothing, and the
// monitor writes it. Durations come from the clock's monotonic time, so a
// change of the wall clock neither hides nor repeats a reminder. One object
// per monitor, used from that monitor's thread alone.
class OutageLog {
public:
    static constexpr std::chrono::minutes kReminderEvery{10};

    // `monitor` names the monitor in the lines ("Crypto prices").
    OutageLog(std::string monitor, const core::Clock& clock,
              std::chrono::milliseconds reminder_every = kReminderEvery);

    // An attempt failed for `reason`. Returns "<monitor> unavailable:
    // <reason>" on the first failure of an outage, a reminder with the
    // outage's length, its count of failed attempts and the latest reason
    // once `reminder_every` has passed since the last line, else nothing.
    std::optional<std::string> failed(const std::string& reason);
    // An attempt succeeded. Returns the recovery line, with the outage's
    // length and count, when an outage ends; nothing otherwise.
    std::optional<std::string> succeeded();

    bool down() const { return down_; }

private:
    std::string monitor_;
    const core::Clock& clock_;
    std::chrono::milliseconds reminder_every_;
    bool down_ = false;
    long long failures_ = 0;
    std::chrono::steady_clock::time_point since_{};
    std::chrono::steady_clock::time_point last_line_{};
};

// A length of time as the log lines give it: "45 s", "12 min", "2 h 05 min".
std::string outage_length_text(std::chrono::milliseconds length);

// Writes `line`, when there is one, to the log as a warning (the level that
// reaches standard error).
void log_outage_line(const std::optional<std::string>& line);

} // namespace monitors
