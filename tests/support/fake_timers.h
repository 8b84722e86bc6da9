#pragma once

// The tests' timers for the window: simulated time that only a test advances.

#include "gui/timers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

namespace gui {

// Simulated time: nothing runs until the test advances it.
class FakeTimers final : public Timers {
public:
    Id after(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        const Id id = ++last_id_;
        pending_.emplace(Key{now_ + delay.count(), id}, std::move(callback));
        return id;
    }
    void cancel(Id id) override
    {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (std::get<1>(it->first) == id) {
                pending_.erase(it);
                return;
            }
        }
    }

    // Runs, in order of due time, every timer due within `span`, including
    // those armed meanwhile, and leaves the clock at the end of the span.
    void advance(std::chrono::milliseconds span)
    {
        const std::int64_t end = now_ + span.count();
        while (!pending_.empty() && std::get<0>(pending_.begin()->first) <= end) {
            run_first();
        }
        now_ = end;
    }
    // Runs the earliest timer; false when none is pending.
    bool run_next()
    {
        if (pending_.empty()) {
            return false;
        }
        run_first();
        return true;
    }
    // Runs timers until `done` holds or `limit` of simulated time has passed;
    // true when `done` held.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const std::int64_t end = now_ + limit.count();
        while (!done()) {
            if (pending_.empty() || std::get<0>(pending_.begin()->first) > end) {
                return false;
            }
            run_first();
        }
        return true;
    }
    std::size_t pending() const { return pending_.size(); }
    std::int64_t now_ms() const { return now_; }

private:
    using Key = std::tuple<std::int64_t, Id>;
    void run_first()
    {
        auto first = pending_.begin();
        now_ = std::get<0>(first->first);
        std::function<void()> callback = std::move(first->second);
        pending_.erase(first);
        callback();
    }

    std::int64_t now_ = 0;
    Id last_id_ = 0;
    std::map<Key, std::function<void()>> pending_;
};

} // namespace gui
