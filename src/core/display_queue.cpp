/*
 * Carries messages between threads and turns each into the text and tag to show. One mutex guards
 * the deque; push wakes a waiter in pop_for, and both ways of popping take from the front, so
 * items leave in the order they were queued.
 */
#include "core/display_queue.h"

namespace core {

std::pair<std::string, std::string> DisplayMessage::resolve() const
{
    if (kind == "text") {
        if (const auto* tagged = std::get_if<Tagged>(&payload)) {
            return {tagged->text, tagged->tag};
        }
        return {std::get<std::string>(payload), "system"};
    }
    if (kind == "link") {
        // A link with a bare text payload falls through to the quoted form at the end.
        if (const auto* tagged = std::get_if<Tagged>(&payload)) {
            return {tagged->text + " (" + tagged->tag + ")\n", "system"};
        }
    }
    if (const auto* tagged = std::get_if<Tagged>(&payload)) {
        // Kind "x" with text "a" and tag "b" gives ('x', ('a', 'b')); quotes inside the values are
        // not escaped.
        return {"('" + kind + "', ('" + tagged->text + "', '" + tagged->tag + "'))", "system"};
    }
    if (kind.empty()) {
        return {std::get<std::string>(payload), "system"};
    }
    return {"('" + kind + "', '" + std::get<std::string>(payload) + "')", "system"};
}

void DisplayQueue::push(DisplayMessage message)
{
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(message));
    }
    // Notifying after the lock is released spares the woken thread a wait for the mutex.
    ready_.notify_one();
}

std::optional<DisplayMessage> DisplayQueue::try_pop()
{
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        return std::nullopt;
    }
    DisplayMessage front = std::move(items_.front());
    items_.pop_front();
    return front;
}

std::optional<DisplayMessage> DisplayQueue::pop_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting and after each wakeup, so a queued item returns at
    // once, and a wakeup whose item another consumer took waits on for the time left.
    if (!ready_.wait_for(lock, timeout, [this] { return !items_.empty(); })) {
        return std::nullopt;
    }
    DisplayMessage front = std::move(items_.front());
    items_.pop_front();
    return front;
}

std::size_t DisplayQueue::size() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

} // namespace core
