#include "monitors/stop_signal.h"

namespace monitors {

void StopSignal::request_stop()
{
    {
        // The actions run under the lock so that once remove() has returned
        // no action of that id can still be running.
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        for (auto& [id, action] : actions_) {
            action();
        }
    }
    changed_.notify_all();
}

bool StopSignal::stop_requested() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return stopped_; });
}

int StopSignal::on_stop(std::function<void()> action)
{
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        action();
        return -1;
    }
    const int id = next_id_++;
    actions_.emplace(id, std::move(action));
    return id;
}

void StopSignal::remove(int id)
{
    std::lock_guard lock(mutex_);
    actions_.erase(id);
}

} // namespace monitors
