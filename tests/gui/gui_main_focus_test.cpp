// Where typing goes: the command line after start-up, after every secondary
// window closes, and after a click on any button of the window.
#include "gui_fixture.h"

#include "gui/command_palette.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace gui_test;

namespace {

// Deferred deletions are sent explicitly because a plain processEvents() does not deliver them.
// Sending them first means a window closed with deleteLater() is gone before the remaining events,
// such as focus changes, are handled.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class MainWindowFocusTest : public WindowFixture {
protected:
    // Waits until the window system has activated the window, since keyboard focus belongs to an
    // active window. The wait is checked with EXPECT because ASSERT returns without a value, which
    // does not compile in a function returning a reference.
    gui::MainGUI& shown()
    {
        build();
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        settle();
        return *window_;
    }

    // The input line holds the focus: the application's when the window is
    // active again, and in any case the one the window gives back.
    void expect_focus_on_input(const std::string& after)
    {
        settle();
        EXPECT_EQ(window_->focusWidget(), window_->input_entry()) << after;
        // While another window is active, QApplication::focusWidget() is null or a widget of that
        // window, so it says nothing about this one.
        if (QApplication::activeWindow() == window_.get()) {
            EXPECT_EQ(QApplication::focusWidget(), window_->input_entry()) << after;
        }
    }

    // Runs `act` on the next visible top-level window other than the main one.
    void on_next_window(std::function<void(QWidget&)> act)
    {
        // Call this before opening the window: a modal opener does not return until its window
        // closes, and the zero timer fires inside that nested event loop. With the main window as
        // context object, the call is dropped if that window is destroyed first.
        QTimer::singleShot(0, window_.get(), [this, act = std::move(act)] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget != window_.get() && widget->isVisible() && widget->isWindow() &&
                    !widget->windowFlags().testFlag(Qt::ToolTip)) {
                    act(*widget);
                    // `act` may close the widget, so the search does not go on after it.
                    return;
                }
            }
            ADD_FAILURE() << "no secondary window";
        });
    }
};

TEST_F(MainWindowFocusTest, AfterStartUpTypingGoesToTheInputLine)
{
    gui::MainGUI& window = shown();
    ASSERT_EQ(QApplication::focusWidget(), window.input_entry());
    // The keys are sent to whichever widget holds the focus, not to the input line by name, so the
    // text arriving there shows where real typing goes.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("help "));
    EXPECT_EQ(window.input_entry()->text(), QStringLiteral("help "));
    // The space went into the line, not to the lock button.
    EXPECT_TRUE(window.topmost());
}

TEST_F(MainWindowFocusTest, AClickOnAButtonLeavesTheFocusWhereItWasAndTabStillReachesThem)
{
    gui::MainGUI& window = shown();
    for (QPushButton* button :
         {window.toggle_button(), window.clear_button(), window.minimal_button(),
          window.send_button(), window.task_button()}) {
        // Qt::TabFocus accepts the focus from the Tab key but not from a click, which is what
        // keeps the input line focused through the clicks below.
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << button->text().toStdString();
    }
    QTest::mouseClick(window.clear_button(), Qt::LeftButton);
    QTest::mouseClick(window.send_button(), Qt::LeftButton);
    expect_focus_on_input("clicks on Clear and Send");
    ASSERT_EQ(QApplication::focusWidget(), window.input_entry());
    QTest::keyClick(window.input_entry(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.send_button());
}

TEST_F(MainWindowFocusTest, EverySecondaryWindowGivesTheFocusBackToTheInputLine)
{
    gui::MainGUI& window = shown();
    struct Case {
        const char* name;
        // Runs in the loop below, after the focus has been moved off the input line, and must
        // leave its window closed.
        std::function<void()> open_and_close;
    };
    const std::vector<Case> cases = {
        {"menu closed",
         [&] {
             QWidget* menu = window.open_menu();
             settle();
             menu->findChild<QPushButton*>(QStringLiteral("menu_close_button"))->click();
         }},
        {"theme settings applied",
         [&] {
             // Scheduled before open_settings(), which returns once the settings window has
             // closed; in the other order the click would come too late.
             on_next_window([](QWidget& settings) {
                 settings.findChild<QPushButton*>(QStringLiteral("apply"))->click();
             });
             window.open_settings();
         }},
        {"theme settings closed by the window manager",
         [&] {
             on_next_window([](QWidget& settings) { settings.close(); });
             window.open_settings();
         }},
        {"command palette closed",
         [&] {
             gui::CommandPalette* palette = window.open_commands_palette();
             settle();
             palette->close();
         }},
        {"command palette used with Return",
         [&] {
             gui::CommandPalette* palette = window.open_commands_palette();
             settle();
             QTest::keyClick(palette->search_entry(), Qt::Key_Return);
         }},
        {"task duration answered",
         [&] {
             on_next_window([](QWidget& dialog) {
                 auto* entry = dialog.findChild<QLineEdit*>();
                 entry->setText(QStringLiteral("5"));
                 QTest::keyClick(entry, Qt::Key_Return);
             });
             // The 5 entered in the dialog comes back as 5.0, so this case covers the answer as
             // well as the focus.
             EXPECT_EQ(window.task_dialogs().ask_duration("Payroll"), 5.0);
         }},
        {"task finished question answered",
         [&] {
             on_next_window([](QWidget& dialog) { static_cast<QDialog&>(dialog).reject(); });
             window.task_dialogs().ask_if_task_finished("Payroll");
         }},
    };
    for (const Case& c : cases) {
        // The focus elsewhere first, as after a Tab to a button.
        window.menu_button()->setFocus();
        c.open_and_close();
        settle();
        expect_focus_on_input(c.name);
    }
}

} // namespace
