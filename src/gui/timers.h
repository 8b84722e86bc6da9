#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace gui {

// The window's one-shot timers (display poll, typing, later the task panel),
// behind a seam so tests step simulated time instead of waiting.
class Timers {
public:
    using Id = std::uint64_t;
    virtual ~Timers() = default;
    // Runs `callback` once on the GUI thread after `delay`; the id cancels it.
    virtual Id after(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    // Cancelling a timer that already ran, or an unknown id, does nothing.
    virtual void cancel(Id id) = 0;
};

// Qt's precise timers on the thread that owns this object.
class QtTimers final : public QObject, public Timers {
public:
    explicit QtTimers(QObject* parent = nullptr) : QObject(parent) {}
    Id after(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(Id id) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::map<int, std::function<void()>> pending_;
};

} // namespace gui
