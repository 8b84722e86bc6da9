#pragma once

#include "gui/widget_style.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace gui {

// The questions of the task panel. Each returns once answered; the
// window's timers keep running meanwhile (the Qt dialogs wait in a nested
// event loop).
class TaskDialogs {
public:
    enum class TargetAnswer { Finished, MoreTime, Dismissed };

    virtual ~TaskDialogs() = default;
    // The target duration in minutes for a new task, 0 for none; nothing
    // when the dialog is closed without an answer.
    virtual std::optional<double> ask_duration(const std::string& task_name) = 0;
    // Whether the task whose target is reached is finished or needs more time.
    virtual TargetAnswer ask_if_task_finished(const std::string& task_name) = 0;
    // The minutes to add (more than 0); nothing when the dialog is closed.
    virtual std::optional<double> ask_more_time() = 0;
    // The window is closing while `count` ended tasks could be stored neither
    // in the workbook nor in the pending-rows file, for `cause`: true to close
    // anyway (and lose them), false to stay.
    virtual bool close_with_unsaved_tasks(std::size_t count, const std::string& cause) = 0;
};

// The longest delay the window's timers can wait.
inline constexpr std::chrono::milliseconds kLongestTimerDelay{2147483647};

// A number of minutes as a timer delay: minutes × 60 × 1000, truncated.
std::chrono::milliseconds minutes_to_delay(double minutes);

// What the duration dialog makes of its text: 0 for an empty text, else a
// decimal number with a point (sign and exponent allowed) that is finite, not
// negative, and short enough for a timer; nothing when the text is refused.
std::optional<double> parse_target_duration(const std::string& text);
// The same for the more-time dialog, where the number must be above 0 and an
// empty text is refused.
std::optional<double> parse_more_time(const std::string& text);

// The questions as modal Qt dialogs owned by the main window. `place` puts
// a dialog over the window, makes it modal and shows it; `theme` colours the
// message boxes the dialogs open.
class QtTaskDialogs final : public TaskDialogs {
public:
    using Placer = std::function<void(QWidget*)>;
    QtTaskDialogs(QWidget* parent, Placer place, WindowTheming theme)
        : parent_(parent), place_(std::move(place)), theme_(std::move(theme))
    {
    }

    std::optional<double> ask_duration(const std::string& task_name) override;
    TargetAnswer ask_if_task_finished(const std::string& task_name) override;
    std::optional<double> ask_more_time() override;
    bool close_with_unsaved_tasks(std::size_t count, const std::string& cause) override;

private:
    QPointer<QWidget> parent_;
    Placer place_;
    WindowTheming theme_;
};

} // namespace gui
