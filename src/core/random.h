#pragma once

// The random seam: every random draw of the program.

#include <cstddef>
#include <mutex>
#include <random>
#include <stdexcept>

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

} // namespace core
