#pragma once

// A scope guard: runs an action when the scope that holds it ends, whether by
// return or by exception.

#include <utility>

namespace core {

// Runs `action` once, from its destructor. The action must not throw: it runs
// while an exception may already be on its way out.
template <typename Action> class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

} // namespace core
