/*
 * Turns a bound into a fixed end time and cuts each pause down to what is left of it. A
 * thread-local pointer, set and put back by PauseOnThisThread, chooses the pause that
 * Deadline::after builds in. It points into the scope object itself, so nested scopes must end in
 * reverse order.
 */
#include "core/deadline.h"

#include "core/clock.h"
#include "core/scope_exit.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace core {

namespace {

// The pause Deadline::after hands out on this thread; none: a sleep.
thread_local const Deadline::Pause* thread_pause = nullptr;

} // namespace

Deadline::Deadline(const Clock& clock, std::chrono::milliseconds bound, Pause pause)
    : clock_(&clock), end_(clock.monotonic() + bound), pause_(std::move(pause))
{
}

Deadline Deadline::after(std::chrono::milliseconds bound)
{
    static const SystemClock system_clock;
    if (thread_pause == nullptr) {
        return Deadline(system_clock, bound, [](std::chrono::milliseconds duration) {
            std::this_thread::sleep_for(duration);
        });
    }
    // The pause is copied, so the deadline does not depend on the scope object that supplied it.
    return Deadline(system_clock, bound,
                    [pause = *thread_pause](std::chrono::milliseconds duration) {
                        const Pause* outer = std::exchange(thread_pause, nullptr);
                        const ScopeExit restore([outer] { thread_pause = outer; });
                        pause(duration);
                    });
}

std::chrono::milliseconds Deadline::remaining() const
{
    // The cast drops fractions, so with 0.9 ms left the deadline already counts as passed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - clock_->monotonic());
    return std::max(left, std::chrono::milliseconds{0});
}

bool Deadline::pause(std::chrono::milliseconds duration) const
{
    const std::chrono::milliseconds left = remaining();
    if (left <= std::chrono::milliseconds{0})
        return false;
    // With 5 ms left, a request for 20 ms pauses for 5.
    pause_(std::min(duration, left));
    return true;
}

PauseOnThisThread::PauseOnThisThread(Deadline::Pause pause)
    : pause_(std::move(pause)), outer_(thread_pause)
{
    // Null stands for an empty pause, so that after() never wraps a function that would throw when
    // called.
    thread_pause = pause_ ? &pause_ : nullptr;
}

PauseOnThisThread::~PauseOnThisThread()
{
    thread_pause = outer_;
}

} // namespace core
