#include "core/deadline.h"

#include "core/clock.h"

#include <algorithm>
#include <thread>

namespace core {

Deadline::Deadline(const Clock& clock, std::chrono::milliseconds bound, Pause pause)
    : clock_(&clock), end_(clock.monotonic() + bound), pause_(std::move(pause))
{
}

Deadline Deadline::after(std::chrono::milliseconds bound)
{
    static const SystemClock system_clock;
    return Deadline(system_clock, bound, [](std::chrono::milliseconds duration) {
        std::this_thread::sleep_for(duration);
    });
}

std::chrono::milliseconds Deadline::remaining() const
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - clock_->monotonic());
    return std::max(left, std::chrono::milliseconds{0});
}

bool Deadline::pause(std::chrono::milliseconds duration) const
{
    const std::chrono::milliseconds left = remaining();
    if (left <= std::chrono::milliseconds{0})
        return false;
    pause_(std::min(duration, left));
    return true;
}

} // namespace core
