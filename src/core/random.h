#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace core {

// Source of the program's random draws. Every draw of the program is a
// uniform choice of an index; tests script the indices.
class Random {
public:
    virtual ~Random() = default;
    // A uniform draw in [0, count); count must be positive.
    virtual std::size_t index(std::size_t count) = 0;

    // A fair coin, drawn as a choice between true (index 0) and false.
    bool coin() { return index(2) == 0; }

    template <typename Container>
    const typename Container::value_type& choice(const Container& items)
    {
        if (items.empty()) {
            throw std::invalid_argument("choice from an empty sequence");
        }
        return items[index(items.size())];
    }
};

class SystemRandom final : public Random {
public:
    SystemRandom() : engine_(std::random_device{}()) {}
    std::size_t index(std::size_t count) override
    {
        std::lock_guard lock(mutex_);
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine_);
    }

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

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
