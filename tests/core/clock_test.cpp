#include "core/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The system's monotonic reading is in the steady clock's units: a pause
// shows as its own length, not as seconds read as nanoseconds or the reverse.
TEST(SystemClockTest, MonotonicReadingsAdvanceByThePauseBetweenThem)
{
    const core::SystemClock clock;
    const auto before = clock.monotonic();
    std::this_thread::sleep_for(30ms);
    const auto elapsed = clock.monotonic() - before;
    EXPECT_GE(elapsed, 30ms);
    EXPECT_LT(elapsed, 10s);
}

} // namespace
