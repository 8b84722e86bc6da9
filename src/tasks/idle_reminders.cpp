/*
 * The returned span views a table at namespace scope, copying nothing.
 */
#include "tasks/idle_reminders.h"

namespace tasks {

namespace {
#include "tasks/idle_reminders.inc"
} // namespace

std::span<const char* const> idle_reminders()
{
    return kIdleReminderTexts;
}

} // namespace tasks
