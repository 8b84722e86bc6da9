/*
 * Checks how typed minutes are parsed and turned into timer delays, then drives the real dialogs
 * of MainGUI::task_dialogs(). Each ask_* call blocks, so its reply is queued beforehand with
 * answer_next. Refused input opens a message box on top of the dialog that is still open; the
 * reply to that box is therefore queued from inside the reply to the dialog. TaskDialogsTest holds
 * the window and the shared check for refused input.
 */
#include "colour_probe.h"
#include "gui_fixture.h"

#include "gui/task_dialogs.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace gui_test;
using Answer = gui::TaskDialogs::TargetAnswer;

namespace {

TEST(DialogMinutes, TheDurationDialogTakesEmptyZeroOrAFiniteNonNegativeNumber)
{
    // No value means refused, while blank text is accepted as 0.0. The upper limit is a delay in a
    // signed 32-bit count of milliseconds, at most 2147483647: 35791 minutes make 2147460000 and
    // fit, 35792 make 2147520000 and do not.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"", 0.0},
        {"   ", 0.0},
        {"0", 0.0},
        {"0.0", 0.0},
        {"-0", 0.0},
        {"1.5", 1.5},
        {" 2 ", 2.0},
        {"+3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e1", 10.0},
        {"2.5E-1", 0.25},
        {"35791", 35791.0}, // the longest a timer can wait, whole minutes
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"35792", std::nullopt}, // its delay would not fit a timer
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"1.5 min", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(gui::parse_target_duration(text), expected) << '"' << text << '"';
    }
}

TEST(DialogMinutes, TheMoreTimeDialogWantsANumberAboveZero)
{
    // Stricter than the duration: blank text and zero are refused too, since adding no time is no
    // answer. 1e9 is finite but far beyond the longest timer delay.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"10", 10.0},          {" 0.5", 0.5},         {"", std::nullopt},
        {"0", std::nullopt},   {"-5", std::nullopt},  {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e9", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(gui::parse_more_time(text), expected) << '"' << text << '"';
    }
}

TEST(DialogMinutes, DelaysAreTruncatedMilliseconds)
{
    EXPECT_EQ(gui::minutes_to_delay(1.5).count(), 90000);
    EXPECT_EQ(gui::minutes_to_delay(30).count(), 1800000);
    // 1e-7 minutes are 0.006 ms, which truncates to no delay at all.
    EXPECT_EQ(gui::minutes_to_delay(1e-7).count(), 0);
    EXPECT_EQ(gui::minutes_to_delay(0.0000333).count(), 1); // 1.998 ms
    // A delay too long for a timer is held at the limit and does not overflow.
    EXPECT_EQ(gui::minutes_to_delay(1e12), gui::kLongestTimerDelay);
}

// Runs `answer` on the modal widget of type T once the event loop shows it.
template <typename T> void answer_next(std::function<void(T&)> answer)
{
    // Must be queued before the call that opens the widget. Used inside an open dialog, it replies
    // to the box which that dialog opens next.
    QTimer::singleShot(0, [answer] {
        auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(widget, nullptr);
        answer(*widget);
    });
}

// The caption must match in full. If none does, the test is marked as failed and the caller gets
// null.
QPushButton* button(QDialog& dialog, const std::string& caption)
{
    for (auto* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text().toStdString() == caption) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no button " << caption;
    return nullptr;
}

// Also checks that each label is plain text. The order in which the labels are found is kept, and
// callers compare it along with the texts.
std::vector<std::string> label_texts(QDialog& dialog)
{
    std::vector<std::string> texts;
    for (auto* label : dialog.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.push_back(label->text().toStdString());
    }
    return texts;
}

class TaskDialogsTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because the window is built from its services().
        WindowFixture::SetUp();
        window_ = std::make_unique<gui::MainGUI>(services());
    }

    // Types each refused text into `dialog`, submits it with `submit`, and
    // checks the error box and that the text is selected for retyping.
    void expect_refused(QDialog& dialog, const std::vector<std::string>& texts,
                        const std::string& title, const std::string& message,
                        const std::function<void(QLineEdit&)>& submit)
    {
        auto* entry = dialog.findChild<QLineEdit*>();
        ASSERT_NE(entry, nullptr);
        for (const std::string& text : texts) {
            // Fresh for each text: if no box opens, both stay empty and the comparisons below
            // fail.
            std::string shown_title, shown_text;
            answer_next<QMessageBox>([&](QMessageBox& box) {
                shown_title = box.windowTitle().toStdString();
                shown_text = box.text().toStdString();
                EXPECT_EQ(box.icon(), QMessageBox::Critical);
                box.accept();
            });
            entry->setText(QString::fromStdString(text));
            // Blocks until the queued reply has closed the error box, so both strings are filled
            // when it returns.
            submit(*entry);
            EXPECT_EQ(shown_title, title) << text;
            EXPECT_EQ(shown_text, message) << text;
            EXPECT_TRUE(dialog.isVisible()) << text;
            // The whole text must be selected, so that typing replaces it. For empty text both
            // sides are empty.
            EXPECT_EQ(entry->selectedText().toStdString(), text);
        }
    }
};

TEST_F(TaskDialogsTest, TheDurationDialogRefusesWhatIsNoTargetAndStartsWithANumber)
{
    answer_next<QDialog>([this](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Task Duration");
        EXPECT_EQ(dialog.parentWidget(), window_.get());
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dialog.minimumSize(), QSize(250, 120));
        EXPECT_EQ(label_texts(dialog),
                  (std::vector<std::string>{"Enter target duration in minutes :",
                                            "(Leave empty or 0 to run indefinitely)"}));
        QPushButton* start = button(dialog, "Start Task");
        ASSERT_NE(start, nullptr);
        // The refused texts go through the button and the accepted one below through Return, so
        // both ways of submitting are covered.
        expect_refused(dialog, {"1,5", "abc", "-1", "inf"}, "Invalid Duration",
                       "Please enter a valid non-negative number or leave empty.",
                       [start](QLineEdit&) { start->click(); });
        // Escape is no answer here.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        auto* entry = dialog.findChild<QLineEdit*>();
        entry->setText("1.5");
        QTest::keyClick(entry, Qt::Key_Return);
    });
    EXPECT_EQ(window_->task_dialogs().ask_duration("Payroll"), 1.5);

    // The entry is left as it opens, which starts the task with 0.0, meaning no target. Closing
    // the dialog, tried next, gives no value, so a caller can tell the two apart.
    answer_next<QDialog>([](QDialog& dialog) { button(dialog, "Start Task")->click(); });
    EXPECT_EQ(window_->task_dialogs().ask_duration("Payroll"), 0.0);

    answer_next<QDialog>([](QDialog& dialog) { dialog.close(); });
    EXPECT_EQ(window_->task_dialogs().ask_duration("Payroll"), std::nullopt);
}

TEST_F(TaskDialogsTest, TheMoreTimeDialogWantsAPositiveNumber)
{
    answer_next<QDialog>([this](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Add More Time");
        EXPECT_EQ(dialog.minimumSize(), QSize(250, 120));
        EXPECT_EQ(label_texts(dialog),
                  (std::vector<std::string>{"Enter additional time (minutes):"}));
        // Here Return submits the refused texts and the button the accepted one, the reverse of
        // the duration test.
        expect_refused(dialog, {"0", "", "-5", "nan"}, "Invalid Time",
                       "Please enter a valid positive number.",
                       [](QLineEdit& entry) { QTest::keyClick(&entry, Qt::Key_Return); });
        dialog.findChild<QLineEdit*>()->setText("10");
        button(dialog, "Add Time")->click();
    });
    EXPECT_EQ(window_->task_dialogs().ask_more_time(), 10.0);

    answer_next<QDialog>([](QDialog& dialog) { dialog.close(); });
    EXPECT_EQ(window_->task_dialogs().ask_more_time(), std::nullopt);
}

TEST_F(TaskDialogsTest, TheTargetReachedDialogAnswersByButtonAndKey)
{
    // The symbols are written as UTF-8 bytes because button() compares whole captions, symbol
    // included.
    const std::string finished = "\xE2\x9C\x94\xEF\xB8\x8F Finished";
    const std::string more_time = "\xE2\x9E\x95 More Time";
    struct Case {
        std::string name;
        std::function<void(QDialog&)> act;
        Answer expected;
    };
    const std::vector<Case> cases = {
        {"Return on Finished",
         [&](QDialog& dialog) { QTest::keyClick(button(dialog, finished), Qt::Key_Return); },
         Answer::Finished},
        {"click on More Time", [&](QDialog& dialog) { button(dialog, more_time)->click(); },
         Answer::MoreTime},
        {"keypad Enter on More Time",
         [&](QDialog& dialog) {
             // Return there does nothing; only the keypad's Enter answers.
             QTest::keyClick(button(dialog, more_time), Qt::Key_Return);
             // Checked between the two keys, so the answer can only come from the keypad's Enter.
             EXPECT_TRUE(dialog.isVisible());
             QTest::keyClick(button(dialog, more_time), Qt::Key_Enter, Qt::KeypadModifier);
         },
         Answer::MoreTime},
        {"Escape", [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
         Answer::Dismissed},
        {"closed", [](QDialog& dialog) { dialog.close(); }, Answer::Dismissed},
    };
    for (const Case& c : cases) {
        answer_next<QDialog>([&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Task Duration Reached");
            EXPECT_EQ(dialog.minimumSize(), QSize(280, 130));
            // The markup and the ampersand in the task name must appear exactly as given.
            EXPECT_EQ(label_texts(dialog),
                      (std::vector<std::string>{"Target duration for 'A <b>&</b> B' reached.",
                                                "Task finished or need more time?"}));
            // Finished has the focus from the start, so a plain Return confirms it.
            EXPECT_EQ(dialog.focusWidget(), button(dialog, finished));
            c.act(dialog);
        });
        EXPECT_EQ(window_->task_dialogs().ask_if_task_finished("A <b>&</b> B"), c.expected)
            << c.name;
    }
}

TEST_F(TaskDialogsTest, TheMessageBoxesTakeTheThemeInForce)
{
    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const gui::ThemeColors colors = build_in_theme(theme);
        gui::MainGUI& window = *window_;
        const Shown expected = expected_colours(colors.bg, colors.fg);

        // Filled inside the nested replies and compared only after both windows have closed.
        Shown error_box;
        answer_next<QDialog>([&error_box](QDialog& dialog) {
            // Queued before the key press below, because that press opens the box and waits for
            // it.
            answer_next<QMessageBox>([&error_box](QMessageBox& box) {
                error_box = shown_colours(&box);
                box.accept();
            });
            QTest::keyClick(dialog.findChild<QLineEdit*>(), Qt::Key_Return); // empty: refused
            // Runs once the error box is gone. Closing the dialog ends the call with no value, as
            // expected below.
            dialog.close();
        });
        EXPECT_EQ(window.task_dialogs().ask_more_time(), std::nullopt);
        EXPECT_EQ(error_box, expected);

        Shown unsaved_box;
        answer_next<QMessageBox>([&unsaved_box](QMessageBox& box) {
            unsaved_box = shown_colours(&box);
            // Rejecting the box must come back as false.
            box.reject();
        });
        EXPECT_FALSE(window.task_dialogs().close_with_unsaved_tasks(2, "disk full"));
        EXPECT_EQ(unsaved_box, expected);
    }
}

} // namespace
