#pragma once

#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "gui/gui_main.h"
#include "gui/output_pane.h"
#include "gui/timers.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/fake_environment.h"
#include "support/fake_timers.h"
#include "support/scripted_random.h"

#include <QApplication>
#include <QColor>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui_test {

// The one application object of the test process (offscreen platform),
// unless a global test environment made it already.
inline QApplication& app()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    static int argc = 1;
    static char name[] = "ka_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Runs the event loop until `done` holds or `limit` has passed; whether it
// held. For what other threads hand back to the GUI thread.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

using ka_test::write_file;

// One stretch of text in the pane with the colour it is drawn in.
struct Span {
    std::string text;
    std::string tag;
    std::string color; // "#rrggbb", or "" for the pane's default colour
    bool operator==(const Span&) const = default;
};

// The pane's content as stretches of equal tag and colour; line breaks are part of
// the run they follow.
inline std::vector<Span> runs_of(const gui::OutputPane& pane)
{
    std::vector<Span> runs;
    auto add = [&runs](const std::string& text, const std::string& tag, const std::string& color) {
        if (!runs.empty() && runs.back().tag == tag && runs.back().color == color) {
            runs.back().text += text;
        } else {
            runs.push_back({text, tag, color});
        }
    };
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        std::string last_tag, last_color;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            last_tag = gui::OutputPane::tag_of(format);
            last_color = format.hasProperty(QTextFormat::ForegroundBrush)
                             ? format.foreground().color().name().toStdString()
                             : "";
            add(fragment.text().toStdString(), last_tag, last_color);
        }
        if (block.next().isValid()) {
            // The break belongs to the text before it.
            if (runs.empty()) {
                add("\n", "", "");
            } else {
                runs.back().text += "\n";
            }
        }
    }
    return runs;
}

inline std::string pane_text(const gui::OutputPane& pane)
{
    return pane.toPlainText().toStdString();
}

// A built main window on simulated time, with fakes for everything outside.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(home_.isValid());
        environment_.set("KA_LANG", "en");
    }

    std::filesystem::path home() const { return home_.path().toStdString(); }

    gui::MainGUI::Services services()
    {
        gui::MainGUI::Services s;
        s.clock = &clock_;
        s.random = &random_;
        s.environment = &environment_;
        s.working_dir = home();
        s.get_greeting = [] { return std::string("Good morning"); };
        s.process_command = [this](const std::string& command) {
            commands_.push_back(command);
            return reply_(command);
        };
        s.timers = &timers_;
        return s;
    }

    gui::MainGUI& build(gui::MainGUI::Services s)
    {
        window_ = std::make_unique<gui::MainGUI>(std::move(s));
        window_->build_ui();
        return *window_;
    }
    gui::MainGUI& build() { return build(services()); }
    // The window built and switched to `theme` ("light" or "dark"); the
    // theme's colour table.
    gui::ThemeColors build_in_theme(const std::string& theme)
    {
        build();
        window_->config_manager()->set_theme(theme);
        window_->config_manager()->apply_theme();
        return theme == "light" ? gui::light_colors() : gui::dark_colors();
    }

    // Runs the poll and typing until everything queued is in the pane.
    bool drain(std::chrono::milliseconds limit = std::chrono::minutes(10))
    {
        return timers_.run_until(
            [this] {
                return window_->message_queue().empty() && !window_->animation_in_progress();
            },
            limit);
    }

    QTemporaryDir home_;
    core::FakeClock clock_{QDateTime(QDate(2026, 3, 9), QTime(8, 5, 7))};
    core::ScriptedRandom random_;
    core::FakeEnvironment environment_;
    gui::FakeTimers timers_;
    std::vector<std::string> commands_;
    std::function<std::string(const std::string&)> reply_ = [](const std::string& command) {
        return "Reply to " + command;
    };
    std::unique_ptr<gui::MainGUI> window_;
};

} // namespace gui_test
