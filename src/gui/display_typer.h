#pragma once

#include "core/display_queue.h"
#include "gui/timers.h"

#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace gui {

class OutputPane;

// Types the display queue into the output pane: a poll every 100 ms takes
// one message when none is being typed, and the message appears one
// character every 3 ms in the colour of its tag. GUI thread only; the queue
// is the one thing other threads touch.
class DisplayTyper {
public:
    static constexpr std::chrono::milliseconds kPollInterval{100};
    static constexpr std::chrono::milliseconds kTypingDelay{3};

    DisplayTyper(core::DisplayQueue& queue, OutputPane& pane, Timers& timers);
    ~DisplayTyper();
    DisplayTyper(const DisplayTyper&) = delete;
    DisplayTyper& operator=(const DisplayTyper&) = delete;

    // One poll step; re-arms itself whatever happens.
    void process_queue();
    // Types unit `index` of `units` and arms the next step.
    void animate_text(std::shared_ptr<const std::vector<QString>> units, std::string tag,
                      std::chrono::milliseconds delay, std::size_t index);

    bool animation_in_progress() const { return animation_in_progress_; }
    // Cancels the pending poll and typing steps; nothing more is typed.
    void stop();

private:
    void start_message();

    core::DisplayQueue& queue_;
    OutputPane& pane_;
    Timers& timers_;
    bool animation_in_progress_ = false;
    bool stopped_ = false;
    Timers::Id poll_timer_ = 0;
    Timers::Id typing_timer_ = 0;
};

} // namespace gui
