#include "core/deadline.h"

#include "core/file_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Notes each pause asked of it under its name, in the order asked.
struct Pauses {
    std::vector<std::string> asked;
    core::Deadline::Pause named(const std::string& name)
    {
        return [this, name](std::chrono::milliseconds) { asked.push_back(name); };
    }
};

// Who pauses a deadline made by Deadline::after: the innermost pause set on the thread that
// made it, else a sleep, which no pause notes.
TEST(PauseOnThisThreadTest, DeadlinesMadeOnTheThreadPauseThroughTheInnermostPause)
{
    Pauses pauses;
    const auto pause_once = [] { core::Deadline::after(1s).pause(1ms); };
    pause_once();
    {
        const core::PauseOnThisThread outer(pauses.named("outer"));
        pause_once();
        {
            const core::PauseOnThisThread inner(pauses.named("inner"));
            pause_once();
            {
                const core::PauseOnThisThread sleeping({});
                pause_once();
            }
            std::thread([&] { pause_once(); }).join();
        }
        pause_once();
    }
    pause_once();
    EXPECT_EQ(pauses.asked, (std::vector<std::string>{"outer", "inner", "outer"}));
}

// What runs during a pause (a nested event loop's handlers) and waits itself sleeps, rather than
// pausing inside the pause; the pause is back once it returns. A deadline keeps the pause it was
// made with.
TEST(PauseOnThisThreadTest, APauseNeverRunsInsideItself)
{
    Pauses pauses;
    int depth = 0;
    int deepest = 0;
    std::optional<core::Deadline> kept;
    {
        const core::PauseOnThisThread pausing([&](std::chrono::milliseconds) {
            pauses.asked.push_back("window");
            deepest = std::max(deepest, ++depth);
            core::Deadline::after(1s).pause(1ms);
            --depth;
        });
        core::Deadline::after(1s).pause(1ms);
        core::Deadline::after(1s).pause(1ms);
        kept = core::Deadline::after(1s);
    }
    kept->pause(1ms);
    EXPECT_EQ(pauses.asked, (std::vector<std::string>{"window", "window", "window"}));
    EXPECT_EQ(deepest, 1);
}

// A lock's take that makes its own deadline waits through the thread's pause, for as long as
// the other holder keeps the lock.
TEST(PauseOnThisThreadTest, ALocksWaitPausesThroughIt)
{
    ka_test::TempDir dir;
    const auto file = dir.path() / "book.xlsx";
    std::optional<core::FileLock> other = core::lock_for_rewrite(file, 0ms);
    ASSERT_TRUE(other->held());
    int turns = 0;
    const core::PauseOnThisThread pausing([&](std::chrono::milliseconds) {
        if (++turns == 3)
            other.reset();
    });
    const core::FileLock mine = core::lock_for_rewrite(file);
    EXPECT_TRUE(mine.held());
    EXPECT_EQ(turns, 3);
}

} // namespace
