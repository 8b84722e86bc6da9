#include "gui_fixture.h"

#include "gui/caption_button.h"
#include "gui/widget_style.h"

#include <gtest/gtest.h>

using namespace gui_test;

namespace {

TEST(CaptionButton, BreaksBetweenWordsOnlyAsFarAsItsWidthNeeds)
{
    app();
    gui::CaptionButton button(
        QString::fromUtf8("\xF0\x9F\x94\x93 D\xC3\xA9verrouiller la fen\xC3\xAAtre"));
    gui::set_button_colours(&button, "#0067D0", "#ffffff");
    const QString caption = button.text();
    const int one_line = button.sizeHint().width();

    // Room enough: the caption as given, one line high.
    EXPECT_EQ(button.wrapped(one_line), caption);
    EXPECT_EQ(button.heightForWidth(one_line), button.sizeHint().height());

    // Narrower: whole words on more lines, each line within the width, the
    // same words in the same order, and the button taller.
    for (int width : {one_line - 1, one_line * 2 / 3, button.minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        const QString shown = button.wrapped(width);
        EXPECT_GT(shown.count(QLatin1Char('\n')), 0);
        EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), caption);
        button.resize(width, button.heightForWidth(width));
        EXPECT_LE(button.shown_caption_size().width(), width);
        EXPECT_LE(button.shown_caption_size().height(), button.height());
        EXPECT_GT(button.heightForWidth(width), button.sizeHint().height());
    }
    // The narrowest width is that of the widest word: no word is cut.
    const int widest = button.minimumSizeHint().width();
    const QString at_minimum = button.wrapped(widest);
    EXPECT_TRUE(
        at_minimum.split(QLatin1Char('\n')).contains(QString::fromUtf8("D\xC3\xA9verrouiller")))
        << at_minimum.toStdString();

    // The text itself never carries the breaks.
    EXPECT_EQ(button.text(), caption);
    // A single word has nowhere to break.
    gui::CaptionButton word(QStringLiteral("Vider"));
    EXPECT_EQ(word.wrapped(5), QStringLiteral("Vider"));
    EXPECT_EQ(word.minimumSizeHint().width(), word.sizeHint().width());
}

} // namespace
