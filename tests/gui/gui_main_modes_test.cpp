/*
 * Drives the main window through its band mode, its lock button, its menu and its colour themes,
 * and checks geometry, captions, messages and colours after each step. The fixture gives every
 * test a window at a known place, and settle() runs the pending deletions and events before
 * results are read. Messages wait in a queue, so they are drained into the pane before its text is
 * compared. Windows that block their caller are operated from zero timers set up beforehand, and
 * QPointers show whether a closed window has really been destroyed.
 */
#include "colour_probe.h"
#include "gui_fixture.h"

#include "gui/widget_style.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <map>

using namespace gui_test;

namespace {

const std::string kUnlock = "\xF0\x9F\x94\x93 Unlock window";
const std::string kLock = "\xF0\x9F\x94\x8C Lock window";
// The band button names the mode a click leads to: this caption shows while the band is on, and
// kBandOff while the full interface is on. Both are expected unchanged under "en" and "fr".
const std::string kBandOn = "\xF0\x9F\xA7\xA9 Mode complet";
// The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
// "d" of "duit" would become part of the \xA9 escape.
const std::string kBandOff = "\xF0\x9F\xA7\xA9 Mode r\xC3\xA9"
                             "duit";

// Closed windows may be waiting for a deferred delete, which processEvents() alone does not carry
// out. Checks that a QPointer has become null depend on the explicit call.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// False both for a widget already destroyed, whose QPointer is null, and for one that is merely
// hidden, so callers need not know how far the closing has got.
bool showing(const QPointer<QWidget>& widget)
{
    const QWidget* raw = widget.data();
    return raw != nullptr && raw->isVisible();
}

// Hidden windows are passed over, so one that is closed but not yet deleted is not mistaken for an
// open one. Returns null if nothing matches.
QWidget* open_window_named(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Finds the palette by its type instead of its object name; null when none is visible.
gui::CommandPalette* open_palette()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* palette = dynamic_cast<gui::CommandPalette*>(widget);
            palette != nullptr && palette->isVisible()) {
            return palette;
        }
    }
    return nullptr;
}

class WindowModesTest : public WindowFixture {
protected:
    gui::MainGUI& shown()
    {
        build();
        // Set before the window is shown, so that the tests can compare against fixed numbers:
        // position 120, 80 and size 420 by 620.
        window_->setGeometry(120, 80, 420, 620);
        window_->show();
        settle();
        return *window_;
    }
    std::string toggle_caption() const { return window_->toggle_button()->text().toStdString(); }
    // Returns the whole text of the pane, not just the newly drained lines. Earlier messages stay
    // in it until the pane is cleared, so later expectations in a test add up.
    std::string drained_text()
    {
        EXPECT_TRUE(drain());
        return pane_text(*window_->output_area());
    }
};

TEST_F(WindowModesTest, BandModeShrinksToAStripAndComesBackWhereTheWindowWas)
{
    struct Case {
        std::string lang, on_message, off_message;
    };
    for (const Case& c : {Case{"en", "Minimal band mode enabled.\n", "Full interface restored.\n"},
                          Case{"fr", "Mode minimal activ\xC3\xA9 (bandeau compact).\n",
                               "Mode complet restaur\xC3\xA9.\n"}}) {
        environment_.set("KA_LANG", c.lang);
        // The old window is dropped so that shown() builds a new one under the language just set.
        window_.reset();
        gui::MainGUI& window = shown();
        // The window starts topmost. Switching that off first makes the later topmost() check
        // meaningful, since the band itself must then have turned it on.
        window.toggle_always_on_top(); // a normal window: the band makes it topmost
        ASSERT_TRUE(drain());
        // Removes the message of the lock toggle, drained just before, so that the comparisons
        // below see the band messages alone.
        window.clear_messages();
        const std::string lock_caption = toggle_caption();

        QTest::mouseClick(window.minimal_button(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(window.is_minimal_mode());
        // The band keeps the corner at 120, 80 and changes just the size, from 420 by 620 to 400
        // by 90.
        EXPECT_EQ(window.geometry(), QRect(120, 80, 400, 90)) << c.lang;
        EXPECT_EQ(window.saved_geometry(), QRect(120, 80, 420, 620));
        EXPECT_EQ(window.minimumSize(), QSize(200, 80));
        EXPECT_FALSE(window.output_area()->isVisible());
        EXPECT_FALSE(window.task_frame()->isVisible());
        EXPECT_FALSE(window.clear_button()->isVisible());
        EXPECT_TRUE(window.topmost());
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(toggle_caption(), lock_caption);
        EXPECT_EQ(window.minimal_button()->text().toStdString(), kBandOn);
        // Three equal buttons in a row above the input line, inside the band.
        const QPushButton* row[] = {window.toggle_button(), window.menu_button(),
                                    window.minimal_button()};
        for (const QPushButton* button : row) {
            EXPECT_TRUE(button->isVisible());
            // One pixel of tolerance, because the width left for three buttons need not divide
            // evenly.
            EXPECT_NEAR(button->width(), row[0]->width(), 1) << c.lang;
            EXPECT_EQ(button->y(), row[0]->y());
            // The positions are mapped into the window first: x() and y() are relative to a
            // widget's parent, and the button bar and the input line need not share one.
            EXPECT_LT(button->mapTo(&window, QPoint(0, button->height())).y(),
                      window.input_entry()->mapTo(&window, QPoint(0, 0)).y());
        }
        EXPECT_LT(row[0]->x(), row[1]->x());
        EXPECT_LT(row[1]->x(), row[2]->x());
        EXPECT_LE(row[2]->mapTo(&window, QPoint(row[2]->width(), 0)).x(), 400);
        EXPECT_TRUE(window.input_entry()->isVisible());
        EXPECT_LE(
            window.input_entry()->mapTo(&window, QPoint(0, window.input_entry()->height())).y(),
            90);
        EXPECT_EQ(drained_text(), c.on_message);

        // The band is moved and resized; switching back restores the window.
        window.setGeometry(300, 200, 500, 120);
        settle();
        // The window now stands at 300, 200 with 500 by 120. The checks after this click expect
        // the geometry saved on entering the band, so what was done to the band is not carried
        // over.
        QTest::mouseClick(window.minimal_button(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(window.is_minimal_mode());
        EXPECT_EQ(window.geometry(), QRect(120, 80, 420, 620)) << c.lang;
        EXPECT_EQ(window.minimumSize(), QSize(300, 400));
        EXPECT_TRUE(window.output_area()->isVisible());
        EXPECT_TRUE(window.task_frame()->isVisible());
        EXPECT_TRUE(window.clear_button()->isVisible());
        EXPECT_LT(window.toggle_button()->x(), window.clear_button()->x());
        EXPECT_LT(window.clear_button()->x(), window.menu_button()->x());
        // The window was not topmost before the band, yet it stays topmost after it: leaving the
        // band does not undo that state.
        EXPECT_TRUE(window.topmost());
        EXPECT_EQ(toggle_caption(), lock_caption);
        EXPECT_EQ(window.minimal_button()->text().toStdString(), kBandOff);
        // The pane was not cleared in between, so it holds both messages in order.
        EXPECT_EQ(drained_text(), c.on_message + c.off_message);
    }
}

TEST_F(WindowModesTest, TheLockButtonStandsTenPixelsFromItsNeighbourTheOthersFive)
{
    gui::MainGUI& window = shown();
    // Distance from the right edge of one button to the left edge of the next. Both x() values
    // must refer to the same parent: a button at 10 that is 80 wide ends at 90, and a neighbour at
    // 100 gives 10.
    auto gap = [](const QPushButton* left, const QPushButton* right) {
        return right->x() - (left->x() + left->width());
    };
    struct Case {
        const char* mode;
        std::vector<std::pair<const QPushButton*, const QPushButton*>> neighbours;
        std::vector<int> gaps;
    };
    const std::vector<Case> cases = {
        {"full",
         {{window.toggle_button(), window.clear_button()},
          {window.clear_button(), window.menu_button()},
          {window.menu_button(), window.minimal_button()}},
         {10, 5, 5}},
        {"band",
         {{window.toggle_button(), window.menu_button()},
          {window.menu_button(), window.minimal_button()}},
         {10, 5}},
    };
    for (const Case& c : cases) {
        // The cases share one window and depend on their order: "full" is measured first, then
        // this toggle enters the band for the second.
        if (std::string(c.mode) == "band") {
            window.toggle_minimal_mode();
            settle();
        }
        std::vector<int> gaps;
        for (const auto& [left, right] : c.neighbours) {
            gaps.push_back(gap(left, right));
        }
        EXPECT_EQ(gaps, c.gaps) << c.mode;
        // The bar's own margins frame the row: ten pixels on each side.
        const QWidget* bar = window.toggle_button()->parentWidget();
        EXPECT_EQ(window.toggle_button()->x(), 10) << c.mode;
        EXPECT_EQ(window.minimal_button()->x() + window.minimal_button()->width(),
                  bar->width() - 10)
            << c.mode;
    }
}

// Walks one window through a fixed series of clicks, each step starting from the state the last
// one left. The band click in step 4 finds the window not topmost and makes it so, and the band
// click in step 5 returns to the full interface with that state kept.
TEST_F(WindowModesTest, TheLockCaptionFollowsTheRealStateAlsoAfterTheBandMode)
{
    gui::MainGUI& window = shown();
    struct Step {
        const char* action;
        bool topmost;
        std::string caption;
    };
    const std::vector<Step> steps = {
        {"start", true, kUnlock}, {"lock", false, kUnlock}, {"lock", true, kLock},
        {"lock", false, kUnlock}, {"band", true, kUnlock},  {"band", true, kUnlock},
        {"lock", false, kUnlock}, {"lock", true, kLock},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (std::string(step.action) == "lock") {
            QTest::mouseClick(window.toggle_button(), Qt::LeftButton);
        } else if (std::string(step.action) == "band") {
            QTest::mouseClick(window.minimal_button(), Qt::LeftButton);
        }
        // Changing the window flags hides a widget in Qt until it is shown again, so visibility
        // and geometry are read after the pending events have run.
        settle();
        EXPECT_EQ(window.topmost(), step.topmost) << i;
        EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), step.topmost) << i;
        EXPECT_EQ(toggle_caption(), step.caption) << i;
        EXPECT_TRUE(window.isVisible()) << i;
        // Qt recreates the window on the switch; it stays where it was.
        const QRect expected =
            window.is_minimal_mode() ? QRect(120, 80, 400, 90) : QRect(120, 80, 420, 620);
        EXPECT_EQ(window.geometry(), expected) << i;
    }
    const std::string off = "Window unlocked: normal behavior.\n";
    const std::string on = "Window locked: I remain always visible!\n";
    // One message for each click in the order of the steps: three lock clicks, two band clicks,
    // two lock clicks. The starting state adds none.
    EXPECT_EQ(drained_text(), off + on + off + "Minimal band mode enabled.\n" +
                                  "Full interface restored.\n" + off + on);
}

TEST_F(WindowModesTest, TheMenuShowsItsEntriesInTheThemeInForceAndCloses)
{
    // Written before shown() builds the window, so that the window finds the texts. The "<b>" in
    // the title shows further down that captions are displayed literally.
    write_file(home() / "json" / "ui_texts.json",
               R"({"en": {"menu_window_title": "Settings", "menu_title": "Settings <b>",
                          "menu_theme_button": "Theme", "menu_commands_button": "Palette",
                          "menu_close_button": "Close"}})");
    gui::MainGUI& window = shown();
    QWidget* const opened = window.open_menu();
    ASSERT_NE(opened, nullptr);
    // Turns null when the menu is destroyed, which the raw pointer could not tell.
    QPointer<QWidget> menu = opened;
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(menu->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(menu->windowTitle(), "Settings");
    auto* title = menu->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Settings <b>");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(shown_colours(title), (Shown{"#2e2e2e", "#ffffff"}));
    EXPECT_EQ(shown_colours(menu).bg, "#2e2e2e");
    std::vector<std::string> captions;
    for (const char* key : {"menu_theme_button", "menu_commands_button", "menu_close_button"}) {
        auto* button = menu->findChild<QPushButton*>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr) << key;
        captions.push_back(button->text().toStdString());
        EXPECT_EQ(shown_colours(button), (Shown{"#0067d0", "#ffffff"}));
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Theme", "Palette", "Close"}));
    // The two entries span the menu; the close button keeps its own width.
    auto* theme = menu->findChild<QPushButton*>(QStringLiteral("menu_theme_button"));
    auto* close = menu->findChild<QPushButton*>(QStringLiteral("menu_close_button"));
    EXPECT_GT(theme->width(), close->width());

    close->click();
    // Runs the deferred deletion, so the null check that follows proves the menu was destroyed and
    // not just hidden.
    settle();
    EXPECT_TRUE(menu.isNull());

    // The palette entry closes the menu, then opens the palette in the
    // theme in force; so does a menu opened after a change of theme.
    for (const auto& [theme_name, colours] : {std::pair{"dark", Shown{"#2e2e2e", "#ffffff"}},
                                              std::pair{"light", Shown{"#f5f5f5", "#333333"}}}) {
        // The theme is set in the configuration alone, without the settings window. The menu
        // opened next must therefore read it at the moment it is built.
        window.config_manager()->set_theme(theme_name);
        menu = window.open_menu();
        EXPECT_EQ(shown_colours(menu->findChild<QLabel*>()), colours);
        menu->findChild<QPushButton*>(QStringLiteral("menu_commands_button"))->click();
        // Checked before settle(): the menu must be out of sight as soon as the click returns,
        // while its destruction may wait until the events have run.
        EXPECT_FALSE(showing(menu));
        QPointer<QWidget> palette = open_palette();
        ASSERT_FALSE(palette.isNull()) << theme_name;
        EXPECT_EQ(palette->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(shown_colours(palette).bg, colours.bg) << theme_name;
        settle();
        EXPECT_TRUE(menu.isNull());
        // Removed by hand, since a palette left open would be found by open_palette() in the next
        // round and would stay modal over the window.
        delete palette.data();
    }
}

// Records the order of events as strings, because the click on the menu entry returns only after
// the settings window has closed. The whole course is then compared at once: settings open with
// the menu already closed, the ending, and the return of the click.
TEST_F(WindowModesTest, TheThemeEntryClosesTheMenuAndWaitsForTheSettingsWindow)
{
    gui::MainGUI& window = shown();
    // Light chosen, then the window manager's close or Apply.
    for (const auto& [ending, theme] : {std::pair{"close", "dark"}, std::pair{"apply", "light"}}) {
        QPointer<QWidget> menu = window.open_menu();
        std::vector<std::string> events;
        QPointer<QWidget> settings;
        // Set up before the click, so that it runs in the event loop of the settings window.
        // `ending` is copied into a std::string, which makes the later comparison with "apply" one
        // of contents and not of pointers.
        QTimer::singleShot(0, [&, ending = std::string(ending)] {
            settings = open_window_named("theme_settings");
            events.push_back(settings.isNull() ? "no settings window" : "settings open");
            events.push_back(showing(menu) ? "menu open" : "menu closed");
            if (!settings.isNull()) {
                EXPECT_EQ(settings->windowModality(), Qt::ApplicationModal);
                settings->findChild<QRadioButton*>(QStringLiteral("light"))->click();
                // A second timer ends the window in a later turn of the event loop, so the radio
                // button's click is complete and the first lambda has returned before the window
                // goes away.
                QTimer::singleShot(0, [&, ending] {
                    events.push_back(ending);
                    if (ending == "apply") {
                        settings->findChild<QPushButton*>(QStringLiteral("apply"))->click();
                    } else {
                        settings->close();
                    }
                });
            }
        });
        menu->findChild<QPushButton*>(QStringLiteral("menu_theme_button"))->click();
        // A null pointer here means the settings window was destroyed before the click returned.
        events.push_back(settings.isNull() ? "returned after the window closed"
                                           : "returned with the window open");
        EXPECT_EQ(events, (std::vector<std::string>{"settings open", "menu closed", ending,
                                                    "returned after the window closed"}));
        EXPECT_EQ(window.config_manager()->theme(), theme);
        EXPECT_EQ(shown_colours(&window).bg, theme == std::string("light") ? "#f5f5f5" : "#2e2e2e");
    }
}

TEST_F(WindowModesTest, EveryThemedWidgetTakesEachThemeAndSystemTextStaysReadable)
{
    gui::MainGUI& window = shown();
    window.append_output("Hello\n", "system");
    window.append_output(">> help\n", "user");
    ASSERT_TRUE(drain());
    // Takes a snapshot of the colours by name, so that one comparison covers them all and a
    // failure prints the whole map. Containers get an empty text colour, as just their background
    // is compared.
    auto colours = [&window] {
        std::map<std::string, Shown> result;
        result["window"] = {shown_colours(&window).bg, ""};
        result["button bar"] = {shown_colours(window.toggle_button()->parentWidget()).bg, ""};
        result["input frame"] = {shown_colours(window.input_entry()->parentWidget()).bg, ""};
        for (auto [name, button] :
             {std::pair{"lock", window.toggle_button()}, std::pair{"clear", window.clear_button()},
              std::pair{"menu", window.menu_button()}, std::pair{"band", window.minimal_button()},
              std::pair{"send", window.send_button()}, std::pair{"task", window.task_button()}}) {
            result[name] = shown_colours(button);
        }
        result["pane"] = shown_colours(window.output_area());
        result["input"] = shown_colours(window.input_entry());
        result["task frame"] = shown_colours(window.task_frame());
        result["task label"] = shown_colours(window.task_label());
        return result;
    };
    const Shown button{"#0067d0", "#ffffff"};
    const Shown dark{"#2e2e2e", "#ffffff"};
    std::map<std::string, Shown> expected_dark = {{"window", {"#2e2e2e", ""}},
                                                  {"button bar", {"#2e2e2e", ""}},
                                                  {"input frame", {"#2e2e2e", ""}},
                                                  {"lock", button},
                                                  {"clear", button},
                                                  {"menu", button},
                                                  {"band", button},
                                                  {"send", button},
                                                  {"task", button},
                                                  {"pane", dark},
                                                  {"input", {"#3e3e3e", "#ffffff"}},
                                                  {"task frame", dark},
                                                  {"task label", dark}};
    EXPECT_EQ(colours(), expected_dark);

    // A window open during the change keeps the colours it opened with.
    auto* other = new QWidget(&window, Qt::Window);
    // A colour found in neither theme, so any repainting of this window by a theme change would
    // show.
    gui::set_background(other, "#123456");

    // Starts as a copy of the dark map and overrides what the light theme changes. The buttons are
    // left alone, so they are expected in the same colours under both themes.
    std::map<std::string, Shown> expected_light = expected_dark;
    for (const char* name : {"window", "button bar", "input frame"}) {
        expected_light[name] = {"#f5f5f5", ""};
    }
    expected_light["pane"] = {"#f5f5f5", "#333333"};
    expected_light["input"] = {"#ffffff", "#333333"};
    expected_light["task frame"] = {"#f5f5f5", "#333333"};
    // Inside the labelled frame nothing changes.
    expected_light["task label"] = dark;

    // The window starts dark, so light comes first and dark second: in this order each round is a
    // real change of theme.
    for (const auto& [theme, expected, system] : {std::tuple{"light", expected_light, "#333333"},
                                                  std::tuple{"dark", expected_dark, "#ffffff"}}) {
        // Must be queued before open_settings(), which blocks until Apply has closed the settings
        // window.
        QTimer::singleShot(0, [theme = std::string(theme)] {
            QWidget* settings = open_window_named("theme_settings");
            ASSERT_NE(settings, nullptr);
            settings->findChild<QRadioButton*>(QString::fromStdString(theme))->click();
            settings->findChild<QPushButton*>(QStringLiteral("apply"))->click();
        });
        window.open_settings();
        EXPECT_EQ(colours(), expected) << theme;
        EXPECT_EQ(shown_colours(other).bg, "#123456");
        // Compares a pixel of the viewport near its corner with the same background the map
        // expects, so the pane is checked as drawn too.
        EXPECT_EQ(painted_at(window.output_area()->viewport(), {2, 2}), expected.at("pane").bg);
        // Text already shown and text to come both follow the theme's text colour.
        window.append_output("More\n", "system");
        ASSERT_TRUE(drain());
        const std::vector<Span> runs = runs_of(*window.output_area());
        ASSERT_FALSE(runs.empty());
        for (const Span& span : runs) {
            // System text takes the theme's colour, including "Hello", which was written before
            // the change. The user line keeps #0056b3 in both themes.
            EXPECT_EQ(span.color, span.tag == "system" ? system : "#0056b3") << span.text;
        }
    }
    delete other;
}

} // namespace
