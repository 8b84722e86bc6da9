#pragma once

// A pause inside an operation that keeps the program's event loop running.

#include <chrono>

namespace operations {

// A pause inside an operation. While it lasts, the program's event loop must
// keep running: on X11 our own process serves the clipboard that a paste
// reads, and the window's timers go on. Tests hand in a form that only
// records the pauses asked for.
class EventLoopWait {
public:
    virtual ~EventLoopWait() = default;
    virtual void wait(std::chrono::milliseconds duration) = 0;
};

// Runs a nested event loop for the duration, leaving the user's input for
// later so that no other command starts meanwhile. Without an application
// object there is no event loop to run: the thread just sleeps.
class QtEventLoopWait final : public EventLoopWait {
public:
    void wait(std::chrono::milliseconds duration) override;
};

} // namespace operations
