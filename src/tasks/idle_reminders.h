#pragma once

#include <span>

namespace tasks {

// The texts one of which is shown, drawn at random, while no task is timed;
// English whatever the interface language.
std::span<const char* const> idle_reminders();

} // namespace tasks
