#include "operations/event_loop_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <thread>

namespace operations {

void QtEventLoopWait::wait(std::chrono::milliseconds duration)
{
    if (duration.count() <= 0) {
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || application->thread() != QThread::currentThread()) {
        std::this_thread::sleep_for(duration);
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(duration);
    loop.exec(input_ == UserInput::Later ? QEventLoop::ExcludeUserInputEvents
                                         : QEventLoop::AllEvents);
    // A loop that ended before its time (the application quits) would turn the caller's
    // retries into a busy spin.
    if (timer.isActive()) {
        std::this_thread::sleep_for(timer.remainingTimeAsDuration());
    }
}

} // namespace operations
