#pragma once

// The tests' random source: draws follow a script.

#include "core/random.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace core {

// Replays scripted indices, each taken modulo the count it is drawn for;
// once the script is used up every draw gives 0.
class ScriptedRandom final : public Random {
public:
    ScriptedRandom() = default;
    explicit ScriptedRandom(std::vector<std::size_t> script) : script_(script.begin(), script.end())
    {
    }

    void push(std::size_t value)
    {
        std::lock_guard lock(mutex_);
        script_.push_back(value);
    }
    std::size_t index(std::size_t count) override
    {
        std::lock_guard lock(mutex_);
        ++draws_;
        if (script_.empty()) {
            return 0;
        }
        const std::size_t value = script_.front();
        script_.pop_front();
        return value % count;
    }
    std::size_t draws() const
    {
        std::lock_guard lock(mutex_);
        return draws_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::size_t> script_;
    std::size_t draws_ = 0;
};

} // namespace core
