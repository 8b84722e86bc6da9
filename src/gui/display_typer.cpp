/*
 * Moves messages from a queue to the output pane, one typing unit at a time, using two timer
 * chains. process_queue polls and, when no message is under way, has start_message take one.
 * animate_text then schedules itself until the units run out. animation_in_progress_ links the
 * chains: while it is set, polls leave the queue alone, so messages do not mix.
 */
#include "gui/display_typer.h"

#include "gui/output_pane.h"
#include "gui/typing_units.h"

#include <exception>
#include <iostream>

namespace gui {

DisplayTyper::DisplayTyper(core::DisplayQueue& queue, OutputPane& pane, Timers& timers)
    : queue_(queue), pane_(pane), timers_(timers)
{
}

DisplayTyper::~DisplayTyper()
{
    // The timer callbacks capture this, so pending ones must be cancelled before the object goes.
    stop();
}

void DisplayTyper::stop()
{
    stopped_ = true;
    timers_.cancel(poll_timer_);
    timers_.cancel(typing_timer_);
    poll_timer_ = typing_timer_ = 0;
}

void DisplayTyper::process_queue()
{
    // This timer has fired; clearing its id keeps stop() from cancelling a spent one.
    poll_timer_ = 0;
    if (stopped_) {
        return;
    }
    try {
        if (!animation_in_progress_ && !queue_.empty()) {
            start_message();
        }
    } catch (const std::exception& error) {
        std::cout << "Erreur dans process_queue: " << error.what() << std::endl;
        animation_in_progress_ = false;
    } catch (...) {
        std::cout << "Erreur dans process_queue: unknown error" << std::endl;
        animation_in_progress_ = false;
    }
    poll_timer_ = timers_.after(kPollInterval, [this] { process_queue(); });
}

void DisplayTyper::start_message()
{
    auto message = queue_.try_pop();
    if (!message) {
        return;
    }
    auto [text, tag] = message->resolve();
    // The steps share one vector, so a callback copies a pointer and not the units.
    auto units =
        std::make_shared<const std::vector<QString>>(typing_units(QString::fromStdString(text)));
    animation_in_progress_ = true;
    animate_text(std::move(units), std::move(tag), kTypingDelay, 0);
}

void DisplayTyper::animate_text(std::shared_ptr<const std::vector<QString>> units, std::string tag,
                                std::chrono::milliseconds delay, std::size_t index)
{
    typing_timer_ = 0;
    if (stopped_) {
        return;
    }
    try {
        // Two units take three steps: indexes 0 and 1 type, and index 2 clears the flag. An empty
        // message ends at once.
        if (index >= units->size()) {
            animation_in_progress_ = false;
            return;
        }
        pane_.append_tagged((*units)[index], tag);
        typing_timer_ = timers_.after(delay, [this, units, tag, delay, index] {
            animate_text(units, tag, delay, index + 1);
        });
    } catch (const std::exception& error) {
        std::cout << "Erreur dans animate_text: " << error.what() << std::endl;
        // The rest of the message is dropped, and the next poll can start another.
        animation_in_progress_ = false;
    } catch (...) {
        std::cout << "Erreur dans animate_text: unknown error" << std::endl;
        animation_in_progress_ = false;
    }
}

} // namespace gui
