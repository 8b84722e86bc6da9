#pragma once

// One bound for several waits one after another: each takes what the others left.

#include <chrono>
#include <functional>

namespace core {

class Clock;

// A point in time a task's waits must not pass, on a monotonic clock, with the way to pause
// until the next try (a sleep, or a nested event loop that keeps a window drawn). Waits handed
// the same deadline share its bound instead of each starting a bound of its own.
class Deadline {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    // `bound` from now on `clock` (its monotonic time), pausing through `pause`. The clock, and
    // whatever `pause` refers to, must outlive the deadline. Never throws but for a pause that
    // cannot be copied.
    Deadline(const Clock& clock, std::chrono::milliseconds bound, Pause pause);
    // `bound` from now on the system's monotonic clock, pausing through the calling thread's
    // pause (PauseOnThisThread) when one is set, else sleeping.
    static Deadline after(std::chrono::milliseconds bound);

    // What is left before the deadline, whole milliseconds; zero once it has passed.
    std::chrono::milliseconds remaining() const;
    bool passed() const { return remaining() <= std::chrono::milliseconds{0}; }
    // Pauses for `duration`, or what is left when that is less. Returns false, without pausing,
    // once the deadline has passed. Whatever the pause throws goes to the caller.
    bool pause(std::chrono::milliseconds duration) const;

private:
    const Clock* clock_;
    std::chrono::steady_clock::time_point end_;
    Pause pause_;
};

// While one lives, Deadline::after on its thread pauses through `pause` instead of sleeping: a
// window's thread hands the pause that keeps it drawn to every wait the core starts there (a
// lock's take, a rewrite's lock), without each call taking a deadline of its own. Whatever runs
// during such a pause (a nested event loop's handlers) waits its own way again, by sleeping
// unless it sets a pause of its own: a pause never runs inside itself. Scopes nest, the innermost
// holding until it ends; an empty pause means sleeping. Made and destroyed on one thread; what
// `pause` refers to must outlive every deadline made meanwhile.
class PauseOnThisThread {
public:
    explicit PauseOnThisThread(Deadline::Pause pause);
    ~PauseOnThisThread();
    PauseOnThisThread(const PauseOnThisThread&) = delete;
    PauseOnThisThread& operator=(const PauseOnThisThread&) = delete;

private:
    Deadline::Pause pause_;
    const Deadline::Pause* outer_;
};

} // namespace core
