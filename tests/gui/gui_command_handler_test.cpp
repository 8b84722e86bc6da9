/*
 * Drives a whole main window through its input line and Send button and checks the output pane,
 * the input line and the command history. A pressed key or click hands the trimmed text to the
 * fixture's fake command processor, which records it in commands_ and answers through reply_. The
 * answer then travels through the message queue and the typing animation on simulated time, so
 * drain() has to run before the pane is read. The last test skips the input line and gives a
 * result straight to the handler.
 */
#include "gui_fixture.h"

#include "gui/gui_command_handler.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using namespace gui_test;
using namespace std::chrono_literals;

namespace {

class CommandHandlerTest : public WindowFixture {
protected:
    void type_and_press(const QString& text, Qt::Key key = Qt::Key_Return)
    {
        // setText replaces the whole line, so text kept after a failed command does not run into
        // the next one.
        auto* input = window_->input_entry();
        input->setText(text);
        QTest::keyClick(input, key);
    }
    void press(Qt::Key key) { QTest::keyClick(window_->input_entry(), key); }
    std::string input_text() const { return window_->input_entry()->text().toStdString(); }
};

TEST_F(CommandHandlerTest, ReturnEchoesTheCommandInBlueThenTheReplyAndABlankLine)
{
    // The fake processor reads reply_ when a command runs, not when the window is built.
    reply_ = [](const std::string&) { return std::string("Here is the help."); };
    build();
    type_and_press("  help  ");
    ASSERT_TRUE(drain());

    EXPECT_EQ(commands_, std::vector<std::string>{"help"});
    // Neighbouring text of equal tag and colour forms one run, so both line breaks after the reply
    // sit in the "system" run: the first ends the reply, the second makes the blank line.
    const std::vector<Span> expected = {
        {">> help\n", "user", "#0056b3"},
        {"Here is the help.\n\n", "system", "#ffffff"},
    };
    EXPECT_EQ(runs_of(*window_->output_area()), expected);
    EXPECT_EQ(input_text(), "");
}

TEST_F(CommandHandlerTest, SendButtonDoesWhatReturnDoes)
{
    build();
    window_->input_entry()->setText(" open da \t");
    QTest::mouseClick(window_->send_button(), Qt::LeftButton);
    ASSERT_TRUE(drain());
    EXPECT_EQ(commands_, std::vector<std::string>{"open da"});
    EXPECT_EQ(pane_text(*window_->output_area()), ">> open da\nReply to open da\n\n");
    EXPECT_EQ(input_text(), "");
}

TEST_F(CommandHandlerTest, ABlankLineDoesNothingAndStaysInTheInputLine)
{
    build();
    type_and_press("   ");
    // An empty queue satisfies drain() from the start, so time is moved by hand to give a wrongly
    // queued message the chance to appear.
    timers_.advance(1s);
    EXPECT_TRUE(commands_.empty());
    EXPECT_TRUE(window_->command_handler()->history().empty());
    EXPECT_EQ(pane_text(*window_->output_area()), "");
    EXPECT_EQ(input_text(), "   ");
}

TEST_F(CommandHandlerTest, UpAndDownWalkTheHistoryAndStopAtBothEnds)
{
    build();
    press(Qt::Key_Up); // before any command: the line is emptied
    EXPECT_EQ(input_text(), "");
    window_->input_entry()->setText("draft");
    press(Qt::Key_Down);
    EXPECT_EQ(input_text(), "");

    type_and_press("a");
    press(Qt::Key_Up);
    EXPECT_EQ(input_text(), "a");
    window_->input_entry()->clear();
    press(Qt::Key_Down); // right after the first command, Down gives it too
    EXPECT_EQ(input_text(), "a");
    window_->input_entry()->clear();
    type_and_press("b");
    type_and_press("c");

    // With a, b, c stored, Up gives c, b, a and then stays on a. Down gives b and c and then stays
    // on c; it does not go on to an empty line.
    const std::vector<std::pair<Qt::Key, std::string>> steps = {
        {Qt::Key_Up, "c"},   {Qt::Key_Up, "b"},   {Qt::Key_Up, "a"},   {Qt::Key_Up, "a"},
        {Qt::Key_Down, "b"}, {Qt::Key_Down, "c"}, {Qt::Key_Down, "c"},
    };
    for (const auto& [key, expected] : steps) {
        press(key);
        EXPECT_EQ(input_text(), expected) << (key == Qt::Key_Up ? "Up" : "Down");
    }
}

TEST_F(CommandHandlerTest, RepeatedAndRecalledCommandsAreStoredAgainAsTheNewest)
{
    build();
    type_and_press("x");
    type_and_press("x");
    type_and_press("y");
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    ASSERT_EQ(input_text(), "x");
    press(Qt::Key_Return);
    // Nothing is merged: the doubled x stays, and the recalled x is appended after y instead of
    // being moved.
    const std::vector<std::string> expected = {"x", "x", "y", "x"};
    EXPECT_EQ(window_->command_handler()->history(), expected);
    // The index equals the number of stored commands, one past the newest, so the next Up gives
    // the x just sent and not the entry before the recalled one.
    EXPECT_EQ(window_->command_handler()->history_index(), 4);
    press(Qt::Key_Up);
    EXPECT_EQ(input_text(), "x");
    press(Qt::Key_Up);
    EXPECT_EQ(input_text(), "y");
}

TEST_F(CommandHandlerTest, AFailingCommandShowsItsErrorLineAndKeepsTheText)
{
    reply_ = [](const std::string& command) -> std::string {
        if (command == "plan rapport") {
            throw std::runtime_error("workbook is locked");
        }
        return "done";
    };
    build();
    type_and_press("plan rapport");
    ASSERT_TRUE(drain());
    const std::vector<Span> expected = {
        {">> plan rapport\n", "user", "#0056b3"},
        {"The command failed: workbook is locked\n\n", "alert_down", "#ff0000"},
    };
    EXPECT_EQ(runs_of(*window_->output_area()), expected);
    EXPECT_EQ(input_text(), "plan rapport");
    EXPECT_EQ(window_->command_handler()->history(), std::vector<std::string>{"plan rapport"});

    // The window goes on: the next command is handled normally.
    type_and_press("help");
    ASSERT_TRUE(drain());
    // Only the last run is compared, because the echo and error of the first command are still in
    // the pane.
    EXPECT_EQ(runs_of(*window_->output_area()).back(), (Span{"done\n\n", "system", "#ffffff"}));
    EXPECT_EQ(input_text(), "");
}

TEST_F(CommandHandlerTest, AFailureThatIsNoStandardExceptionIsShownToo)
{
    environment_.set("KA_LANG", "fr");
    // The return type must be written out: a body that only throws is deduced as void, which does
    // not fit reply_.
    reply_ = [](const std::string&) -> std::string { throw 42; };
    build();
    type_and_press("boom");
    ASSERT_TRUE(drain());
    // The literal is split after \xA9 because a hex escape swallows following hex digits, and the
    // "c" of "chou" is one.
    EXPECT_EQ(runs_of(*window_->output_area()).back(), (Span{"La commande a \xC3\xA9"
                                                             "chou\xC3\xA9 : unknown error\n\n",
                                                             "alert_down", "#ff0000"}));
    EXPECT_EQ(input_text(), "boom");
}

TEST_F(CommandHandlerTest, SearchResultsOpenAListWindowAndTheCaptionGoesToThePane)
{
    build();
    window_->command_handler()->handle_result(
        gui::SearchResults{"3 files found", {"a.xlsx", "b.pdf", "c.txt"}});
    ASSERT_TRUE(drain());
    EXPECT_EQ(pane_text(*window_->output_area()), "3 files found\n");

    QWidget* results = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QString::fromUtf8("R\xC3\xA9sultats de recherche")) {
            results = widget;
        }
    }
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->size(), QSize(500, 300));
    auto* list = results->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), "b.pdf");
    EXPECT_EQ(results->findChild<QLabel*>()->text(), "3 files found");
    // "Fermer" closes the window, which is then deleted.
    const QPointer<QWidget> watched(results);
    results->findChild<QPushButton*>()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

} // namespace
