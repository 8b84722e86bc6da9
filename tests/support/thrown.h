#pragma once

// Checking what an action throws, message included.

#include <optional>
#include <string>

namespace ka_test {

// Runs `action` and returns the what() of the `Error` it throws; nothing when
// it returns normally. Any other exception passes through to the test.
template <typename Error, typename Action> std::optional<std::string> thrown(Action&& action)
{
    try {
        action();
    } catch (const Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace ka_test
