/*
 * Runs callbacks once on top of Qt's repeating timers, holding them in a map under the Qt timer id
 * until they fire or are cancelled.
 */
#include "gui/timers.h"

#include "core/guarded.h"
#include "core/logging.h"

#include <QTimerEvent>

#include <exception>
#include <string>

namespace gui {

Timers::Id QtTimers::after(std::chrono::milliseconds delay, std::function<void()> callback)
{
    const int id = startTimer(delay, Qt::PreciseTimer);
    // Qt reports failure as 0; the callback is dropped.
    if (id == 0) {
        return 0;
    }
    pending_[id] = std::move(callback);
    return static_cast<Id>(id);
}

void QtTimers::cancel(Id id)
{
    auto it = pending_.find(static_cast<int>(id));
    if (it == pending_.end()) {
        return;
    }
    killTimer(it->first);
    pending_.erase(it);
}

void QtTimers::timerEvent(QTimerEvent* event)
{
    auto it = pending_.find(event->timerId());
    killTimer(event->timerId());
    if (it == pending_.end()) {
        return;
    }
    // Moved out and erased first, so the callback may itself start or cancel timers.
    auto callback = std::move(it->second);
    pending_.erase(it);
    // An exception must not cross Qt's event loop.
    core::run_guarded("Timer callback", callback);
}

} // namespace gui
