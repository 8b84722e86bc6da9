#pragma once

#include "gui_fixture.h"

#include "core/clock.h"
#include "core/random.h"
#include "gui/gui_task_manager.h"
#include "gui/task_dialogs.h"
#include "gui/timers.h"
#include "support/fake_timers.h"
#include "support/scripted_random.h"
#include "tasks/pending_rows.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gui_test {

// A clock that reads the simulated time of the fake timers, so a timer's
// callback sees exactly its due time. The wall clock can be set apart.
class TimersClock final : public core::Clock {
public:
    TimersClock(const gui::FakeTimers& timers, QDateTime wall_start)
        : timers_(timers), wall_start_(std::move(wall_start))
    {
    }
    QDateTime now() const override { return wall_start_.addMSecs(timers_.now_ms() + wall_shift_); }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(timers_.now_ms()));
    }
    // Sets the system clock by `shift` (the monotonic clock does not move).
    void shift_wall(std::chrono::milliseconds shift) { wall_shift_ += shift.count(); }

private:
    const gui::FakeTimers& timers_;
    QDateTime wall_start_;
    std::int64_t wall_shift_ = 0;
};

// Answers the panel's questions from a script. `while_open` runs inside
// each question, as the nested event loop of a real dialog would run timers.
class ScriptedTaskDialogs final : public gui::TaskDialogs {
public:
    std::optional<double> ask_duration(const std::string& task_name) override
    {
        asked.push_back("duration " + task_name);
        opened();
        return take(durations);
    }
    TargetAnswer ask_if_task_finished(const std::string& task_name) override
    {
        asked.push_back("reached " + task_name);
        opened();
        return take(targets);
    }
    std::optional<double> ask_more_time() override
    {
        asked.push_back("more time");
        opened();
        return take(more_times);
    }
    bool close_with_unsaved_tasks(std::size_t count, const std::string& cause) override
    {
        asked.push_back("close with " + std::to_string(count) + " unsaved (" + cause + ")");
        opened();
        return take(close_answers);
    }

    std::deque<std::optional<double>> durations;
    std::deque<TargetAnswer> targets;
    std::deque<std::optional<double>> more_times;
    std::deque<bool> close_answers;
    std::function<void()> while_open;
    std::vector<std::string> asked;

private:
    void opened()
    {
        if (while_open) {
            auto hook = std::move(while_open);
            hook();
        }
    }
    template <typename T> static T take(std::deque<T>& answers)
    {
        if (answers.empty()) {
            throw std::logic_error("a question nobody scripted");
        }
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Stands in for the time-log writer: records the rows and answers with the
// scripted outcomes (Saved once they are used up); an empty outcome throws.
class FakeWriter {
public:
    tasks::WriteOutcome operator()(const tasks::TimeLogRow& row, const std::filesystem::path& file,
                                   const tasks::Output& output)
    {
        calls.push_back(row);
        files.push_back(file);
        std::optional<tasks::WriteOutcome> outcome = tasks::WriteOutcome::Saved;
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        if (!outcome) {
            throw std::runtime_error("the writer broke");
        }
        output(*outcome == tasks::WriteOutcome::Saved ? "saved\n" : "kept\n", "writer");
        return *outcome;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& row : calls) {
            result.push_back(row.at("TACHES").get<std::string>());
        }
        return result;
    }

    std::deque<std::optional<tasks::WriteOutcome>> outcomes;
    std::vector<tasks::TimeLogRow> calls;
    std::vector<std::filesystem::path> files;
};

// One line sent to the pane.
struct Line {
    std::string text;
    std::string tag;
    bool operator==(const Line&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Line& line)
{
    return out << "{\"" << line.text << "\", " << line.tag << "}";
}

// A task panel over simulated time, fake dialogs and a fake writer.
class TaskPanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(home_.isValid());
    }
    void TearDown() override { panel_.reset(); }

    std::filesystem::path home() const { return home_.path().toStdString(); }
    std::filesystem::path workbook() const { return home() / update_formula::TODO_SHEET.workbook; }

    gui::TaskManagerGUI& make()
    {
        gui::TaskManagerGUI::Services services;
        services.timers = &timers_;
        services.clock = &clock_;
        services.random = &random_;
        services.dialogs = &dialogs_;
        if (!real_writer_) {
            services.save_and_process_excel =
                [this](const tasks::TimeLogRow& row, const std::filesystem::path& file,
                       const tasks::Output& output) { return writer_(row, file, output); };
        }
        services.excel_file_path = workbook();
        services.store_pending_rows = store_;
        services.diagnostics = &diagnostics_;
        panel_ = std::make_unique<gui::TaskManagerGUI>(
            &input_,
            [this](const std::string& text, const std::string& tag) {
                lines_.push_back({text, tag});
            },
            [this](const std::string& text) {
                label_ = text;
                ++label_updates_;
            },
            [this](const std::string& text) { button_ = text; }, std::move(services));
        return *panel_;
    }

    // Lets `span` of simulated time pass. Safe to call again from inside a
    // scripted question: time never runs backwards.
    void pass(std::chrono::milliseconds span)
    {
        const std::int64_t until = timers_.now_ms() + span.count();
        timers_.run_until([] { return false; }, span);
        if (timers_.now_ms() < until) {
            timers_.advance(std::chrono::milliseconds(until - timers_.now_ms()));
        }
    }

    // Types `name`, presses the task button and answers the duration dialog.
    void start(const std::string& name, std::optional<double> target = 0.0)
    {
        input_.setText(QString::fromStdString(name));
        dialogs_.durations.push_back(target);
        panel_->toggle_task();
    }

    std::vector<Line> take_lines() { return std::exchange(lines_, {}); }

    std::vector<tasks::TimeLogRow> pending_rows() const
    {
        return tasks::PendingRows(tasks::pending_rows_file(workbook())).load();
    }

    QTemporaryDir home_;
    gui::FakeTimers timers_;
    TimersClock clock_{timers_, QDateTime(QDate(2026, 3, 9), QTime(9, 0))};
    core::ScriptedRandom random_;
    ScriptedTaskDialogs dialogs_;
    FakeWriter writer_;
    // The time-log writer itself, on the workbook, in place of writer_.
    bool real_writer_ = false;
    // The pending-rows file itself when empty.
    tasks::TimeLogQueue::Store store_;
    QLineEdit input_;
    std::ostringstream diagnostics_;
    std::vector<Line> lines_;
    std::string label_ = "(untouched)";
    int label_updates_ = 0;
    std::string button_ = "(untouched)";
    std::unique_ptr<gui::TaskManagerGUI> panel_;
};

} // namespace gui_test
