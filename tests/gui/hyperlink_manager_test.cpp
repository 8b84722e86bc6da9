/*
 * Checks clickable links in a text pane by sending it synthetic mouse events. A test binds an
 * action to a tag, inserts text in the format the manager builds for its tags, turns a document
 * position into a viewport point and sends presses, releases or moves there. Delivery is
 * synchronous, so the effect can be checked on the next line. Finding a point may scroll the pane,
 * so a point is good only until the next scroll.
 */
#include "gui/hyperlink_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

namespace {

using gui::HyperlinkManager;

// A read-only pane of the output kind, shown offscreen, with helpers to put
// the mouse on a given character.
class Hyperlinks : public ::testing::Test {
protected:
    Hyperlinks()
    {
        pane = std::make_unique<QTextEdit>();
        pane->setReadOnly(true);
        pane->resize(400, 200);
        pane->show();
        links = new HyperlinkManager(pane.get());
    }

    // Appends text carrying the tags; returns the position of its first character.
    int insert(const QString& text, const QStringList& tags = {})
    {
        QTextCursor cursor(pane->document());
        cursor.movePosition(QTextCursor::End);
        const int start = cursor.position();
        // The format is passed even without tags, so that plain text added after a link does not
        // inherit the link's format.
        cursor.insertText(text, links->format(tags));
        return start;
    }

    // A point inside the character at `position`, towards its right edge
    // when `right_half`.
    QPoint on_character(int position, bool right_half = false)
    {
        QTextCursor before(pane->document());
        before.setPosition(position);
        // Scrolling has to come before the rectangles are read, because cursorRect() answers in
        // viewport coordinates.
        pane->setTextCursor(before);
        pane->ensureCursorVisible();
        const QRect left = pane->cursorRect(before);
        QTextCursor after(pane->document());
        after.setPosition(position + 1);
        const QRect right = pane->cursorRect(after);
        // A quarter of the way in from one edge: with carets at 100 and 108, x is 102, or 106 for
        // the right half.
        const int x = right_half ? (left.left() + 3 * right.left()) / 4
                                 : (3 * left.left() + right.left()) / 4;
        return {x, left.center().y()};
    }

    void send(QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::NoButton)
    {
        QWidget* viewport = pane->viewport();
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void click(const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, at, button);
        send(QEvent::MouseButtonRelease, at, button);
    }
    Qt::CursorShape pointer() const { return pane->viewport()->cursor().shape(); }

    std::unique_ptr<QTextEdit> pane;
    HyperlinkManager* links; // a child of the pane
};

TEST_F(Hyperlinks, TagsAreNumberedFromZero)
{
    EXPECT_EQ(links->add([] {}), "hyper-0");
    EXPECT_EQ(links->add([] {}), "hyper-1");
    EXPECT_EQ(links->links().size(), 2u);
    // Numbering is per manager, even on the same pane. This one is destroyed at the end of the
    // test body, before the pane.
    HyperlinkManager other(pane.get());
    EXPECT_EQ(other.add([] {}), "hyper-0");
}

TEST_F(Hyperlinks, ALeftClickOnALinkRunsItsActionOnly)
{
    std::vector<QString> clicked;
    const QString first = links->add([&] { clicked.push_back("first"); });
    const QString second = links->add([&] { clicked.push_back("second"); });
    const int plain = insert("Voir ");
    const int one = insert("rapport", {HyperlinkManager::HYPER, first});
    insert(" ou ");
    const int two = insert("note", {HyperlinkManager::HYPER, second});

    click(on_character(one + 3));
    click(on_character(two));
    // The last character's right half still belongs to the link; the next
    // character does not.
    click(on_character(one + 6, true));
    // "rapport" has seven characters, so one + 6 is its last letter and one + 7 the blank that
    // opens " ou ".
    click(on_character(one + 7));
    click(on_character(plain + 1));
    click(on_character(two + 1), Qt::RightButton);
    EXPECT_EQ(clicked, (std::vector<QString>{"first", "second", "first"}));
}

TEST_F(Hyperlinks, TheSharedTagGivesTheLookAndPointerThePerLinkTagTheClick)
{
    int clicks = 0;
    const QString tag = links->add([&] { ++clicks; });
    const int look_only = insert("regarde", {HyperlinkManager::HYPER});
    const int click_only = insert(" clique", {tag});
    const int plain = insert(" rien");

    const QTextCharFormat look = links->format({HyperlinkManager::HYPER});
    EXPECT_EQ(look.foreground().color(), QColor("blue"));
    EXPECT_TRUE(look.fontUnderline());
    EXPECT_FALSE(links->format({tag}).fontUnderline());

    // Taken before any move. If it were already the hand, the later comparisons could not tell
    // link from plain text.
    const Qt::CursorShape normal = pointer();
    ASSERT_NE(normal, Qt::PointingHandCursor);
    send(QEvent::MouseMove, on_character(look_only + 2));
    EXPECT_EQ(pointer(), Qt::PointingHandCursor);
    send(QEvent::MouseMove, on_character(plain + 2));
    EXPECT_EQ(pointer(), normal);
    send(QEvent::MouseMove, on_character(click_only + 2));
    EXPECT_EQ(pointer(), normal);
    // Goes back over the link first: from plain text the pointer would be normal already and the
    // leave event would prove nothing.
    send(QEvent::MouseMove, on_character(look_only));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pane->viewport(), &leave);
    EXPECT_EQ(pointer(), normal);

    click(on_character(look_only + 2));
    EXPECT_EQ(clicks, 0);
    click(on_character(click_only + 2));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Hyperlinks, LinksStillWorkOnceThePaneHasScrolled)
{
    int clicks = 0;
    const QString tag = links->add([&] { ++clicks; });
    for (int i = 0; i < 60; ++i) {
        insert("ligne " + QString::number(i) + "\n");
    }
    const int link = insert("en bas", {HyperlinkManager::HYPER, tag});
    const QPoint at = on_character(link + 1);
    // Without a scrolled pane, viewport and document coordinates would agree and the click would
    // not test the conversion between them.
    ASSERT_GT(pane->verticalScrollBar()->value(), 0);
    click(at);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Hyperlinks, ASecondManagerBindingTheSameTagReplacesTheFirst)
{
    std::vector<int> clicked;
    const QString tag = links->add([&] { clicked.push_back(1); });
    HyperlinkManager second(pane.get());
    // Both managers count from zero, so the second gets "hyper-0" again. The click must then run
    // only the second action.
    ASSERT_EQ(second.add([&] { clicked.push_back(2); }), tag);
    click(on_character(insert("lien", {HyperlinkManager::HYPER, tag}) + 1));
    EXPECT_EQ(clicked, std::vector<int>{2});
}

TEST_F(Hyperlinks, ClickOnAnUnknownTagDoesNothing)
{
    // Nothing was added, so no action is bound to this tag; the call has to return without
    // throwing and without creating an entry.
    links->_on_click("hyper-7");
    EXPECT_TRUE(links->links().empty());
}

} // namespace
