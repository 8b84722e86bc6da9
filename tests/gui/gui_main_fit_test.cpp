// The main window as a new user meets it: where the keyboard focus is, whether
// every caption shows whole, and whether the dark theme reaches everything.
#include "colour_probe.h"
#include "gui_fixture.h"

#include "gui/caption_button.h"
#include "gui/command_palette.h"
#include "gui/gui_config.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>

using namespace gui_test;

namespace {

void settle()
{
    // Closed widgets are removed first, so that the layout and paint events handled next concern
    // only those that remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The mean lightness (0 to 255) of what is painted over `widget`.
int painted_lightness(QWidget* widget)
{
    // grab() renders the widget together with its children, so text and scroll bar handles count
    // towards the mean as well as the background.
    const QImage image = widget->grab().toImage();
    long long sum = 0;
    long long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += image.pixelColor(x, y).lightness();
            ++count;
        }
    }
    // A widget without pixels gives -1 instead of a division by zero.
    return count == 0 ? -1 : static_cast<int>(sum / count);
}

// shown() has to come first in a test: the other two helpers read the window it builds.
class MainWindowFitTest : public WindowFixture {
protected:
    // The shipped captions in `lang`, the window shown at `width` x 600.
    gui::MainGUI& shown(const std::string& lang, int width)
    {
        // The captions go into the temporary directory that the window gets as its working
        // directory. One test calls shown() several times with the same directory, so the copy
        // must be allowed to overwrite.
        std::filesystem::create_directories(home() / "json");
        std::filesystem::copy_file(
            std::filesystem::path(KA_PROJECT_SOURCE_DIR) / "data" / "json" / "ui_texts.json",
            home() / "json" / "ui_texts.json", std::filesystem::copy_options::overwrite_existing);
        environment_.set("KA_LANG", lang);
        build();
        window_->setGeometry(100, 100, width, 600);
        window_->show();
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        settle();
        return *window_;
    }

    std::vector<gui::CaptionButton*> buttons() const
    {
        const QList<gui::CaptionButton*> all = window_->findChildren<gui::CaptionButton*>();
        return {all.begin(), all.end()};
    }

    // Every caption of the window whole at its current size.
    void expect_captions_whole(const std::string& where) const
    {
        // Guards the loop, which would pass without checking anything if no buttons were found. A
        // failure leaves only this helper, and the calling test goes on.
        ASSERT_EQ(buttons().size(), 6u) << "the four of the bar, Send and the task button";
        for (gui::CaptionButton* button : buttons()) {
            const QSize needed = button->shown_caption_size();
            EXPECT_LE(needed.width(), button->width())
                << where << ": " << button->text().toStdString();
            EXPECT_LE(needed.height(), button->height())
                << where << ": " << button->text().toStdString();
        }
    }
};

TEST_F(MainWindowFitTest, EveryCaptionShowsWholeInBothLanguagesAtTheDefaultAndMinimumWidths)
{
    for (const std::string lang : {"en", "fr"}) {
        for (int width : {400, 300}) {
            const std::string where = lang + " at " + std::to_string(width);
            gui::MainGUI& window = shown(lang, width);
            // A layout that needs more room could keep the window wider than asked, and the
            // captions would then be measured at the wrong width.
            ASSERT_EQ(window.width(), width) << where;
            expect_captions_whole(where);
            // The lock's other caption as well.
            window.toggle_always_on_top();
            window.toggle_always_on_top();
            settle();
            EXPECT_EQ(window.toggle_button()->text().toStdString(), window._t("toggle_lock_on"));
            expect_captions_whole(where + ", locked");
            // build() creates the new window before the old one is released, so without this two
            // would exist for a moment. The reference `window` is invalid from here on.
            window_.reset();
        }
    }
}

TEST_F(MainWindowFitTest, AtTheDefaultWidthEnglishCaptionsStayOnOneLine)
{
    gui::MainGUI& window = shown("en", 400);
    for (gui::CaptionButton* button : buttons()) {
        // wrapped() gives the caption as broken for that width, so equality with the plain text
        // means that no line break was put in.
        EXPECT_EQ(button->wrapped(button->width()), button->text()) << button->text().toStdString();
    }
    EXPECT_EQ(window.toggle_button()->height(), window.menu_button()->height());
}

TEST_F(MainWindowFitTest, TheThemeWindowIsWideEnoughForItsTitle)
{
    gui::MainGUI& window = shown("en", 400);
    // Set before open_settings() because the check has to run while that call is handling events
    // and the window is open. Closing the window at the end lets the test finish.
    QTimer::singleShot(0, [&window] {
        auto* settings = window.findChild<QWidget*>(QStringLiteral("theme_settings"));
        ASSERT_NE(settings, nullptr);
        QFont bold = settings->font();
        bold.setBold(true);
        EXPECT_GE(settings->width(),
                  QFontMetrics(bold).horizontalAdvance(QStringLiteral("Theme Settings")) + 100);
        settings->close();
    });
    window.open_settings();
}

TEST_F(MainWindowFitTest, TheDarkThemeReachesTheScrollBarsAndTheCompletionList)
{
    gui::MainGUI& window = shown("en", 400);
    // Far more lines than a window 600 pixels high can hold, so the scroll bar must appear. Its
    // visibility is asserted because the colour of a hidden bar would prove nothing.
    for (int line = 0; line < 200; ++line) {
        window.output_area()->append_tagged(QStringLiteral("line %1\n").arg(line), "system");
    }
    settle();
    QScrollBar* pane_bar = window.output_area()->verticalScrollBar();
    ASSERT_TRUE(pane_bar->isVisible());

    gui::AutocompleteEntry* entry = window.input_entry();
    entry->setFocus();
    // Typing a letter is what brings up the completion list, so listbox() is asked for only
    // afterwards.
    QTest::keyClick(entry, Qt::Key_H);
    QListWidget* list = entry->listbox();
    ASSERT_NE(list, nullptr);

    gui::CommandsCatalog catalog;
    for (int i = 0; i < 60; ++i) {
        catalog.special.push_back("entry " + std::to_string(i));
    }
    auto* palette = new gui::CommandPalette(catalog, window.current_colors(), entry);
    window.center_window(palette);
    settle();
    QScrollBar* palette_bar = palette->listbox()->verticalScrollBar();
    ASSERT_TRUE(palette_bar->isVisible());

    // Dark: the backgrounds are the theme's, and what is painted is dark.
    EXPECT_EQ(list->palette().color(QPalette::Base).name().toStdString(), "#3e3e3e");
    EXPECT_EQ(list->palette().color(QPalette::Text).name().toStdString(), "#ffffff");
    // Near the right edge of the first row, away from the text at the left, so the point shows
    // background.
    EXPECT_EQ(painted_at(list->viewport(), {list->viewport()->width() - 3, 2}), "#3e3e3e");
    // The limits leave room for text and handles in the mean: plain #2e2e2e has a lightness of 46
    // and #3e3e3e 62, both well under 100, while the light #f5f5f5 has 245, well over 150.
    EXPECT_LT(painted_lightness(pane_bar), 100);
    EXPECT_LT(painted_lightness(palette_bar), 100);
    EXPECT_LT(painted_lightness(list), 100);

    // Light: the same widgets follow the main window's theme.
    palette->close(); // deletes it
    // palette_bar went with the palette, so only the list and the pane's bar are measured again.
    // They are the same objects as before, which shows that a theme change recolours existing
    // widgets.
    window.config_manager()->set_theme("light");
    window.config_manager()->apply_theme();
    settle();
    EXPECT_EQ(list->palette().color(QPalette::Base).name().toStdString(), "#ffffff");
    EXPECT_GT(painted_lightness(pane_bar), 150);
}

} // namespace
