/*
 * Types into the input line with real key events and checks the list of matching words: which rows
 * it shows, where it sits, and how Tab, a click, Return, the arrows and loss of focus act on it.
 * The list is rebuilt when a key is released, so a press and its release can act differently. In
 * the main window the arrows and Return recall and send commands; the entry on its own uses them
 * for the list, which the last test covers.
 */
#include "gui_fixture.h"

#include "gui/gui_autocomplete.h"
#include "support/fake_timers.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace gui_test;
using namespace std::chrono_literals;

namespace {

using Rows = std::vector<std::string>;

// How many rows the list is high.
int rows_high(const QListWidget* list)
{
    // The list must hold at least one row, whose height stands for the others; the viewport's
    // height leaves out the frame.
    return list->viewport()->height() / list->sizeHintForRow(0);
}

void click_row(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// The main window, shown and active, with the focus in its input line.
class CompletionTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        build();
        // A widget has the focus only in an active window, so the window is shown, activated and
        // waited for before the entry takes it.
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        entry()->setFocus();
        ASSERT_TRUE(entry()->hasFocus());
    }
    gui::AutocompleteEntry* entry() const { return window_->input_entry(); }
    void type(const QString& text) { QTest::keyClicks(entry(), text); }
    void retype(const QString& text)
    {
        entry()->clear();
        type(text);
    }
};

TEST_F(CompletionTest, TheWordsBeginningWithTheWholeLineShowUnderItWithoutTakingTheFocus)
{
    // Case is ignored, but the line is not trimmed and counts as a whole: "help" still matches
    // itself, while "help me" and " h" begin no word.
    const std::vector<std::pair<QString, Rows>> cases = {
        {"h", {"hello", "help"}},
        {"H", {"hello", "help"}},
        {"help", {"help"}},
        {"help me", {}},
        {"x", {}},
        {" h", {}},
        {"FO", {"folder"}},
        {"f", {"file", "folder"}},
    };
    for (const auto& [text, expected] : cases) {
        retype("l"); // an open list first, to see it go
        ASSERT_NE(entry()->listbox(), nullptr);
        retype(text);
        EXPECT_EQ(entry()->shown_rows(), expected) << text.toStdString();
        if (expected.empty()) {
            EXPECT_EQ(entry()->listbox(), nullptr) << text.toStdString();
            continue;
        }
        const QListWidget* list = entry()->listbox();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(rows_high(list), static_cast<int>(expected.size())) << text.toStdString();
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_EQ(list->geometry().topLeft(), entry()->mapToGlobal(QPoint(0, entry()->height())));
        EXPECT_TRUE(entry()->hasFocus());
        EXPECT_EQ(entry()->text(), text);
    }

    // Deleting the whole text hides the list.
    retype("he");
    // "h" still has matches; an empty line shows no list although every word begins with nothing.
    QTest::keyClick(entry(), Qt::Key_Backspace);
    ASSERT_NE(entry()->listbox(), nullptr);
    QTest::keyClick(entry(), Qt::Key_Backspace);
    EXPECT_EQ(entry()->listbox(), nullptr);
}

TEST_F(CompletionTest, TheWindowsOwnListIsReadAtEveryKeyAndMoreThanFiveRowsScroll)
{
    // The vector is changed after the window was built and the entry still sees the new words, so
    // it reads this very list. Matches keep the list's order and spelling.
    auto& words = window_->commands_list();
    words.insert(words.end(), {"hey", "hi", "hub", "Hum", "hz"});
    type("h");
    EXPECT_EQ(entry()->shown_rows(), (Rows{"hello", "help", "hey", "hi", "hub", "Hum", "hz"}));
    EXPECT_EQ(rows_high(entry()->listbox()), gui::AutocompleteEntry::kMaxRows);
}

TEST_F(CompletionTest, TabTakesTheFirstWordAndTheListComesBackForTheNewText)
{
    type("h");
    // Highlight the second row: Tab still takes the first.
    entry()->on_down();
    entry()->on_down();
    // on_down() is called directly because the Down key would recall a command here. The first
    // call lands on row 0, the second on row 1.
    ASSERT_EQ(entry()->listbox()->currentRow(), 1);
    QTest::keyClick(entry(), Qt::Key_Tab);
    EXPECT_EQ(entry()->text(), "hello");
    EXPECT_EQ(entry()->shown_rows(), Rows{"hello"});
    EXPECT_TRUE(entry()->hasFocus());

    // Without a list Tab moves the focus on and leaves the line alone.
    retype("zz");
    ASSERT_EQ(entry()->listbox(), nullptr);
    QTest::keyClick(entry(), Qt::Key_Tab);
    EXPECT_FALSE(entry()->hasFocus());
    EXPECT_EQ(entry()->text(), "zz");
}

TEST_F(CompletionTest, AClickOnARowTakesItAndClosesTheList)
{
    type("f");
    click_row(entry()->listbox(), 1);
    EXPECT_EQ(entry()->text(), "folder");
    // No key is released after a click, so nothing rebuilds the list, unlike after Tab.
    EXPECT_EQ(entry()->listbox(), nullptr);
    EXPECT_TRUE(entry()->hasFocus());
}

TEST_F(CompletionTest, TheListGoesOneHundredMillisecondsAfterTheFocusLeaves)
{
    type("h");
    window_->send_button()->setFocus();
    ASSERT_FALSE(entry()->hasFocus());
    timers_.advance(99ms);
    EXPECT_NE(entry()->listbox(), nullptr);
    timers_.advance(1ms);
    EXPECT_EQ(entry()->listbox(), nullptr);
}

TEST_F(CompletionTest, ReturnUpAndDownKeepSendingAndRecallingWhileTheListShows)
{
    type("hell");
    ASSERT_NE(entry()->listbox(), nullptr);
    QTest::keyClick(entry(), Qt::Key_Return);
    EXPECT_EQ(commands_, Rows{"hell"});
    EXPECT_EQ(entry()->text(), "");
    EXPECT_EQ(entry()->listbox(), nullptr);

    // The recalled command replaces the line and its release opens the list.
    type("f");
    QTest::keyClick(entry(), Qt::Key_Up);
    EXPECT_EQ(entry()->text(), "hell");
    EXPECT_EQ(entry()->shown_rows(), Rows{"hello"});
    // The history holds one command, so Down has nothing newer and the line stays.
    QTest::keyClick(entry(), Qt::Key_Down);
    EXPECT_EQ(entry()->text(), "hell");
    EXPECT_EQ(commands_, Rows{"hell"});
}

TEST_F(CompletionTest, ClosingTheWindowWithTheFocusInTheLineLeavesNoCheckBehind)
{
    // The window's own timers this time: they go with it.
    window_.reset();
    auto s = services();
    s.timers = nullptr;
    build(std::move(s));
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    entry()->setFocus();
    type("h");
    // Tearing the window down takes the focus from the line.
    window_.reset();
    // 150 ms is longer than the 100 ms check, so a check left behind would fire during this wait,
    // with the entry already gone.
    QTest::qWait(150);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

// The entry alone keeps its own Up, Down and Return on the list.
TEST(AutocompleteEntry, UpAndDownWalkTheRowsWithWrapAndReturnTakesTheHighlightedOne)
{
    app();
    // The entry belongs to parent, declared after both, so it is destroyed before the timers and
    // the words it was given.
    const std::vector<std::string> words = {"alpha", "alps", "also", "beta"};
    gui::FakeTimers timers;
    QWidget parent;
    auto* entry = new gui::AutocompleteEntry(&parent, words, timers);
    bool returned = false;
    QObject::connect(entry, &QLineEdit::returnPressed, [&returned] { returned = true; });
    QTest::keyClicks(entry, "al");
    ASSERT_EQ(entry->shown_rows(), (Rows{"alpha", "alps", "also"}));
    QListWidget* list = entry->listbox();

    // Three rows: Down from row 2 wraps to 0 and Up from 0 wraps to 2. Only presses are sent, as a
    // release would rebuild the list and drop the highlight.
    const std::vector<std::pair<Qt::Key, int>> steps = {
        {Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2},
        {Qt::Key_Down, 0}, {Qt::Key_Up, 2},   {Qt::Key_Up, 1},
    };
    for (const auto& [key, row] : steps) {
        QTest::keyPress(entry, key);
        EXPECT_EQ(list->currentRow(), row);
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->row(list->selectedItems().first()), row);
        EXPECT_EQ(entry->text(), "al"); // highlighting takes nothing
    }
    // A release rebuilds the list: the highlight does not survive it.
    QTest::keyRelease(entry, Qt::Key_Up);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    // With nothing highlighted Up starts at the last row.
    QTest::keyPress(entry, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 2);

    QTest::keyPress(entry, Qt::Key_Return);
    EXPECT_EQ(entry->text(), "also");
    EXPECT_EQ(entry->listbox(), nullptr);
    // The press that takes a row does not reach returnPressed.
    EXPECT_FALSE(returned);

    // Return with nothing highlighted only closes the list.
    entry->clear();
    QTest::keyClicks(entry, "b");
    ASSERT_NE(entry->listbox(), nullptr);
    QTest::keyPress(entry, Qt::Key_Return);
    EXPECT_EQ(entry->text(), "b");
    EXPECT_EQ(entry->listbox(), nullptr);
}

} // namespace
