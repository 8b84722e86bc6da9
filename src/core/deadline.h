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
    // `bound` from now on the system's monotonic clock, the calling thread sleeping for each pause.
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

} // namespace core
