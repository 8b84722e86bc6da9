#pragma once

#include <QDateTime>

#include <chrono>
#include <ctime>
#include <mutex>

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

// A clock that only moves when told to; safe to read from several threads.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0)))
        : now_(std::move(start))
    {
    }

    QDateTime now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        std::lock_guard lock(mutex_);
        return std::chrono::steady_clock::time_point(elapsed_);
    }

    void set(QDateTime when)
    {
        std::lock_guard lock(mutex_);
        now_ = std::move(when);
    }
    void advance(std::chrono::milliseconds step)
    {
        std::lock_guard lock(mutex_);
        now_ = now_.addMSecs(step.count());
        elapsed_ += step;
    }

private:
    mutable std::mutex mutex_;
    QDateTime now_;
    std::chrono::steady_clock::duration elapsed_{};
};

} // namespace core
