#pragma once

// The lines a greeting may end with.

#include <array>
#include <string_view>

namespace commands {

// The lines that follow a greeting, each with its " ! " separator in front.
extern const std::array<std::string_view, 48> JOKES;

} // namespace commands
