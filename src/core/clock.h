#pragma once

// The clock seam: wall-clock time for dates, monotonic time for durations.

#include <QDateTime>

#include <chrono>
#include <ctime>

namespace core {

// The program's view of time. Production code gets SystemClock from the
// composition root; tests hand in a FakeClock to fix "now".
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in the local time zone.
    virtual QDateTime now() const = 0;
    // Monotonic time, for durations that must not jump with the wall clock.
    // It keeps running while the machine sleeps: a task timed across a
    // suspended lunch break lasts as long as the wall clock says.
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        // steady_clock is CLOCK_MONOTONIC, which stops during suspend.
        timespec now{};
        if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
            return std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    }
};

} // namespace core
