#pragma once

// The main window's display queue, the one bridge from the monitors' threads to the window.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace core {

// One item of the main window's display queue: a kind and a payload. The
// payload keeps whether a tag was given, so an item forwarded unchanged stays
// the same item.
struct DisplayMessage {
    struct Tagged {
        std::string text;
        std::string tag;
        bool operator==(const Tagged&) const = default;
    };
    // A bare text; for kind "text" it is shown with the tag `system`.
    using Payload = std::variant<std::string, Tagged>;

    std::string kind = "text";
    Payload payload;

    static DisplayMessage text_with_tag(std::string text, std::string tag)
    {
        return {"text", Tagged{std::move(text), std::move(tag)}};
    }
    static DisplayMessage bare_text(std::string text) { return {"text", std::move(text)}; }
    // An item that is not a kind-payload pair, kept as its text form.
    static DisplayMessage raw(std::string text_form) { return {"", std::move(text_form)}; }
    static DisplayMessage link(std::string link_text, std::string address)
    {
        return {"link", Tagged{std::move(link_text), std::move(address)}};
    }

    // The text the pane types for this item and its tag: "text" items as
    // given (bare texts tagged `system`), "link" items as
    // "link text (address)\n", anything else as its text form, `system`.
    std::pair<std::string, std::string> resolve() const;

    bool operator==(const DisplayMessage&) const = default;
};

// The unbounded queue between the producers (any thread) and the GUI thread.
class DisplayQueue {
public:
    void push(DisplayMessage message);
    // Takes the oldest item without waiting.
    std::optional<DisplayMessage> try_pop();
    // Waits up to `timeout` for an item.
    std::optional<DisplayMessage> pop_for(std::chrono::milliseconds timeout);
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<DisplayMessage> items_;
};

} // namespace core
