#pragma once

// The tests' clock: "now" and the monotonic time move only when a test says.

#include "core/clock.h"

#include <QDateTime>

#include <chrono>
#include <mutex>

namespace core {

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
