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

// Runs a nested event loop for the duration. A command's pause leaves the
// user's input for later, so that no other command starts meanwhile; a wait
// that must not hold the user up (the task panel's, for a lock) takes it at
// once, its caller guarding against what that input may call back into.
// Without an application object there is no event loop to run, and once the
// application is quitting its loops end at once: the thread then sleeps.
class QtEventLoopWait final : public EventLoopWait {
public:
    enum class UserInput { Later, AtOnce };
    explicit QtEventLoopWait(UserInput input = UserInput::Later) : input_(input) {}
    void wait(std::chrono::milliseconds duration) override;

private:
    UserInput input_;
};

} // namespace operations
