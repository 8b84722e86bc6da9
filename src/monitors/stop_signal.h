#pragma once

// Stopping a monitor: the stop request its pauses and requests watch.

#include "core/logging.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace monitors {

// The request to stop a monitor, seen by its pause and by a request in flight.
class StopSignal {
public:
    void request_stop();
    bool stop_requested() const;
    // Sleeps up to `duration`; true when the stop was requested (at once if it
    // already was).
    bool wait_for(std::chrono::milliseconds duration) const;

    // Runs `action` when the stop is requested, or at once (on the caller's
    // thread) when it already was. The action must be quick and must not
    // touch this signal.
    int on_stop(std::function<void()> action);
    void remove(int id);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
    int next_id_ = 0;
    std::map<int, std::function<void()>> actions_;
};

// Keeps an action registered for the lifetime of a scope.
class StopAction {
public:
    StopAction(StopSignal& signal, std::function<void()> action)
        : signal_(signal), id_(signal.on_stop(std::move(action)))
    {
    }
    ~StopAction() { signal_.remove(id_); }
    StopAction(const StopAction&) = delete;
    StopAction& operator=(const StopAction&) = delete;

private:
    StopSignal& signal_;
    int id_;
};

// The pause between two cycles of a monitor: returns true when the monitor
// should end. Tests hand in one that returns at once or steps a clock.
using PauseFunction = std::function<bool(std::chrono::milliseconds, const StopSignal&)>;

// The real pause: waits for the duration or the stop, whichever comes first.
inline bool pause_until_stopped(std::chrono::milliseconds duration, const StopSignal& stop)
{
    return stop.wait_for(duration);
}

} // namespace monitors
