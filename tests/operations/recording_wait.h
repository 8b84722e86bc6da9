#pragma once

#include "operations/event_loop_wait.h"
#include "platform/recording_platform.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace operations_test {

// Records the pauses asked for without waiting, each as "wait <ms>" in one
// timeline with the platform's calls, so a test sees what happened between
// two pauses.
class RecordingWait final : public operations::EventLoopWait {
public:
    explicit RecordingWait(const platform::RecordingPlatform& platform) : platform_(platform) {}

    void wait(std::chrono::milliseconds duration) override
    {
        catch_up();
        timeline_.push_back("wait " + std::to_string(duration.count()));
        waits_.push_back(duration);
        if (during_) {
            during_();
        }
    }

    // Platform calls and pauses, in order.
    std::vector<std::string> timeline()
    {
        catch_up();
        return timeline_;
    }
    std::vector<std::chrono::milliseconds> waits() const { return waits_; }

    // Runs at every pause (a file closed meanwhile, for instance).
    void on_wait(std::function<void()> during) { during_ = std::move(during); }

private:
    void catch_up()
    {
        const auto calls = platform_.calls();
        for (std::size_t i = seen_; i < calls.size(); ++i) {
            timeline_.push_back(describe(calls[i]));
        }
        seen_ = calls.size();
    }
    static std::string describe(const platform::RecordingPlatform::Call& call)
    {
        std::string text;
        switch (call.kind) {
        case platform::CallKind::OpenUrl:
            text = "open_url";
            break;
        case platform::CallKind::SetClipboardText:
            text = "set_clipboard_text";
            break;
        case platform::CallKind::KeyboardFocus:
            text = "keyboard_focus";
            break;
        case platform::CallKind::SendPaste:
            text = "send_paste";
            break;
        case platform::CallKind::SendEnter:
            text = "send_enter";
            break;
        default:
            text = "other";
        }
        for (const auto& argument : call.arguments) {
            text += " " + argument;
        }
        return text;
    }

    const platform::RecordingPlatform& platform_;
    std::size_t seen_ = 0;
    std::vector<std::string> timeline_;
    std::vector<std::chrono::milliseconds> waits_;
    std::function<void()> during_;
};

} // namespace operations_test
