/*
 * Checks which widgets take the colours of the configured theme, and how the settings window
 * changes that theme. ThemedTree draws a widget tree in dark by hand, lets GUIConfig recolour it
 * and compares a map of the whole tree, so widgets that must keep their colours are checked along
 * with those that change. ThemeSettings opens the settings window over an empty master and works
 * its radio buttons and Apply. In both, set_theme picks the colour table and apply_theme puts it
 * on the widgets, so they are called in that order.
 */
#include "colour_probe.h"
#include "gui/gui_config.h"
#include "gui/widget_style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using gui_test::Shown;
using gui_test::shown_colours;

namespace {

// The background comes first, the text colour second. kButton has no light counterpart because
// buttons show the same pair in both themes.
const Shown kDark{"#2e2e2e", "#ffffff"};
const Shown kDarkEntry{"#3e3e3e", "#ffffff"};
const Shown kLight{"#f5f5f5", "#333333"};
const Shown kLightEntry{"#ffffff", "#333333"};
const Shown kButton{"#0067d0", "#ffffff"};

void settle()
{
    // processEvents() by itself leaves deleteLater() objects alive here, so deferred deletions are
    // sent explicitly. Without this line the checks that a closed window is gone would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A window with one widget of each kind the recolouring tells apart, all
// first drawn in the dark theme: a frame holding a button, an entry, a text
// area and a nested frame with a label; a labelled frame with a label; a
// secondary window with a label.
class ThemedTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The colours are set widget by widget and not through GUIConfig, so the starting state
        // does not depend on the code being tested.
        const gui::ThemeColors dark = gui::dark_colors();
        gui::set_background(&master, dark.bg);
        auto* layout = new QVBoxLayout(&master);
        frame = new QWidget(&master);
        gui::set_background(frame, dark.bg);
        layout->addWidget(frame);
        auto* inner = new QVBoxLayout(frame);
        button = new QPushButton(QStringLiteral("Go"), frame);
        gui::set_button_colours(button, dark.button_bg, dark.button_fg);
        // This colour is looked up in the style sheet after recolouring, to show that setting the
        // two main colours leaves the rest of the sheet alone.
        gui::set_button_active_background(button, "#45a049");
        entry = new QLineEdit(frame);
        gui::set_colours(entry, dark.entry_bg, dark.fg);
        text = new QPlainTextEdit(frame);
        gui::set_colours(text, dark.bg, dark.fg);
        nested = new QFrame(frame);
        gui::set_background(nested, dark.bg);
        nested_label = new QLabel(QStringLiteral("deep"), nested);
        gui::set_colours(nested_label, dark.bg, dark.fg);
        // The pointers have different types, from which a braced list cannot deduce one element
        // type, hence the casts to QWidget*.
        for (QWidget* widget : {static_cast<QWidget*>(button), static_cast<QWidget*>(entry),
                                static_cast<QWidget*>(text), static_cast<QWidget*>(nested)}) {
            inner->addWidget(widget);
        }
        group = new QGroupBox(QStringLiteral("Task"), &master);
        gui::set_colours(group, dark.bg, dark.fg);
        layout->addWidget(group);
        group_label = new QLabel(QStringLiteral("inside"), group);
        gui::set_colours(group_label, dark.bg, dark.fg);
        // Qt::Window makes this a window of its own while it remains a child of master.
        // Recolouring that walks the children therefore meets it and has to stop there.
        secondary = new QWidget(&master, Qt::Window);
        gui::set_background(secondary, dark.bg);
        secondary_label = new QLabel(QStringLiteral("open"), secondary);
        gui::set_colours(secondary_label, dark.bg, dark.fg);
    }

    std::map<std::string, Shown> colours() const
    {
        // Inside a const method &master is a pointer to const, unlike the pointer members, so it
        // needs the cast for shown_colours.
        return {{"master", shown_colours(const_cast<QWidget*>(&master))},
                {"frame", shown_colours(frame)},
                {"button", shown_colours(button)},
                {"entry", shown_colours(entry)},
                {"text", shown_colours(text)},
                {"nested", shown_colours(nested)},
                {"nested_label", shown_colours(nested_label)},
                {"group", shown_colours(group)},
                {"group_label", shown_colours(group_label)},
                {"secondary", shown_colours(secondary)},
                {"secondary_label", shown_colours(secondary_label)}};
    }

    // The expected dark state. Master, frame, nested and secondary were given a background only,
    // so their text colour is read back from the widget and compares equal to itself. Called after
    // a recolouring, this still gives the dark backgrounds but the text colours of that moment.
    std::map<std::string, Shown> as_built() const
    {
        return {{"master", {kDark.bg, shown_colours(const_cast<QWidget*>(&master)).fg}},
                {"frame", {kDark.bg, shown_colours(frame).fg}},
                {"button", kButton},
                {"entry", kDarkEntry},
                {"text", kDark},
                {"nested", {kDark.bg, shown_colours(nested).fg}},
                {"nested_label", kDark},
                {"group", kDark},
                {"group_label", kDark},
                {"secondary", {kDark.bg, shown_colours(secondary).fg}},
                {"secondary_label", kDark}};
    }

    // Owns the widgets below through Qt's parent links, so the raw pointers stay valid as long as
    // the fixture and must not be deleted separately.
    QWidget master;
    QWidget* frame = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* entry = nullptr;
    QPlainTextEdit* text = nullptr;
    QFrame* nested = nullptr;
    QLabel* nested_label = nullptr;
    QGroupBox* group = nullptr;
    QLabel* group_label = nullptr;
    QWidget* secondary = nullptr;
    QLabel* secondary_label = nullptr;
};

TEST(GUIConfig, OnlyExactlyLightGivesTheLightTable)
{
    QWidget master;
    // The comparison is exact and case-sensitive: "Light" and "blue" both end up with the dark
    // table.
    const std::vector<std::pair<std::string, gui::ThemeColors>> cases = {
        {"light", gui::light_colors()}, {"dark", gui::dark_colors()}, {"Light", gui::dark_colors()},
        {"", gui::dark_colors()},       {"blue", gui::dark_colors()},
    };
    for (const auto& [theme, expected] : cases) {
        gui::GUIConfig config(&master, theme);
        EXPECT_EQ(config.get_current_colors(), expected) << theme;
    }
    gui::GUIConfig config(&master);
    EXPECT_EQ(config.theme(), "dark");
    // The table handed out follows the theme in force.
    const gui::ThemeColors& table = config.get_current_colors();
    config.set_theme("light");
    EXPECT_EQ(config.get_current_colors().bg, "#f5f5f5");
    // Colours fetched before the switch stay dark, so code that holds on to them has to fetch them
    // again after set_theme.
    EXPECT_EQ(table.bg, "#2e2e2e");
}

TEST_F(ThemedTree, LightRecoloursFramesButtonsEntriesAndOthersButNotLabelledFramesInsidesOrWindows)
{
    const std::map<std::string, Shown> before = colours();
    // Stops the test if the tree did not start out dark, since the differences checked below would
    // then mean nothing.
    ASSERT_EQ(before, as_built());
    gui::GUIConfig config(&master, "light");
    // Collects one entry per call, so the later comparison with a single "#333333" proves both
    // that the callback ran once and that it received the light table.
    std::vector<std::string> applied;
    config.set_on_theme_applied(
        [&applied](const gui::ThemeColors& colors) { applied.push_back(colors.fg); });
    config.apply_theme();

    // Starts from the old colours and changes only what should differ. The button, the label
    // inside the labelled frame, and the secondary window with its label are left out, so they are
    // required to look as before. The labelled frame itself does change, in both colours.
    std::map<std::string, Shown> expected = before;
    expected["master"].bg = kLight.bg;
    expected["frame"].bg = kLight.bg;
    expected["nested"].bg = kLight.bg;
    expected["nested_label"] = kLight;
    expected["entry"] = kLightEntry;
    expected["text"] = kLight;
    expected["group"] = kLight;
    EXPECT_EQ(colours(), expected);
    EXPECT_EQ(applied, std::vector<std::string>{"#333333"});
    // Only the two colours change: the button's colour under the pointer stays.
    EXPECT_NE(button->styleSheet().indexOf(QStringLiteral("#45a049")), -1);

    // What is painted, not only what is asked for.
    master.resize(300, 400);
    // The points lie close to the corners, clear of child widgets and captions, so they hit plain
    // background. The text area is read through its viewport, which is the widget its content is
    // painted on.
    EXPECT_EQ(gui_test::painted_at(frame, {1, 1}), "#f5f5f5");
    EXPECT_EQ(gui_test::painted_at(button, {2, 2}), "#0067d0");
    EXPECT_EQ(gui_test::painted_at(text->viewport(), {2, 2}), "#f5f5f5");

    // Back to dark: everything recoloured comes back.
    config.set_theme("dark");
    config.apply_theme();
    EXPECT_EQ(colours(), before);
}

TEST_F(ThemedTree, GivenWidgetsAloneAreRecolouredWithTheMaster)
{
    gui::GUIConfig config(&master, "light");
    // Naming widgets replaces the walk through the tree. The label in the labelled frame, skipped
    // by the walk, is recoloured when named, while the frame around the entry stays dark because
    // only master is added to the list.
    config.apply_theme({entry, group_label});
    std::map<std::string, Shown> expected = as_built();
    expected["master"].bg = kLight.bg;
    expected["entry"] = kLightEntry;
    expected["group_label"] = kLight;
    EXPECT_EQ(colours(), expected);
}

// The helpers find the controls by object name: "light", "dark" and "apply". Renaming one in the
// settings window makes the lookup return null, and the tests use the result without checking it.
class ThemeSettings : public ::testing::Test {
protected:
    QRadioButton* radio(QWidget* window, const char* value)
    {
        return window->findChild<QRadioButton*>(QString::fromLatin1(value));
    }
    QPushButton* apply(QWidget* window)
    {
        return window->findChild<QPushButton*>(QStringLiteral("apply"));
    }

    QWidget master;
};

TEST_F(ThemeSettings, TheWindowShowsTheThemeInForceInItsColours)
{
    struct Case {
        std::string theme;
        Shown plain;
        // Expected Base colour of the radio buttons, equal to the entry background of the theme:
        // #3e3e3e in dark, #ffffff in light.
        std::string indicator;
        bool light_checked, dark_checked;
    };
    // "Dark" is the mixed case: it is drawn in dark colours as the fallback, yet it matches
    // neither choice, so no radio button is checked.
    for (const Case& c : {Case{"dark", kDark, "#3e3e3e", false, true},
                          Case{"light", kLight, "#ffffff", true, false},
                          Case{"Dark", kDark, "#3e3e3e", false, false}}) {
        gui::GUIConfig config(&master, c.theme);
        QWidget* window = config.open_theme_settings();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(window->parentWidget(), &master);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->windowModality(), Qt::NonModal);
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(window->windowTitle(), "Theme Settings");
        EXPECT_EQ(shown_colours(window).bg, c.plain.bg) << c.theme;
        auto* label = window->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Choose the theme:");
        // The caption stands centred over the choices.
        window->adjustSize();
        window->layout()->activate();
        label->parentWidget()->layout()->activate();
        // The label may be wider than its text, so this works out where the text falls inside it.
        // Both centres are then mapped to window coordinates, and one pixel of difference is
        // allowed for integer rounding.
        const QRect drawn = QStyle::alignedRect(
            label->layoutDirection(), label->alignment(),
            label->fontMetrics().size(Qt::TextSingleLine, label->text()), label->rect());
        const int label_centre = label->mapTo(window, drawn.center()).x();
        const int frame_centre =
            label->parentWidget()->mapTo(window, label->parentWidget()->rect().center()).x();
        EXPECT_NEAR(label_centre, frame_centre, 1) << c.theme;
        EXPECT_EQ(shown_colours(label), c.plain);
        EXPECT_EQ(radio(window, "light")->text(), "Light Theme");
        EXPECT_EQ(radio(window, "dark")->text(), "Dark Theme");
        EXPECT_EQ(radio(window, "light")->isChecked(), c.light_checked) << c.theme;
        EXPECT_EQ(radio(window, "dark")->isChecked(), c.dark_checked) << c.theme;
        for (const char* value : {"light", "dark"}) {
            EXPECT_EQ(shown_colours(radio(window, value)), c.plain) << c.theme;
            EXPECT_EQ(radio(window, value)->palette().color(QPalette::Base).name().toStdString(),
                      c.indicator);
        }
        EXPECT_EQ(apply(window)->text(), "Apply");
        EXPECT_EQ(shown_colours(apply(window)), kButton);
        EXPECT_TRUE(apply(window)->font().bold());
        // Ten pixels of room on each side of the caption.
        QPushButton bare(apply(window)->text());
        bare.setFont(apply(window)->font());
        bare.setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
        EXPECT_EQ(apply(window)->sizeHint().width() - bare.sizeHint().width(), 20);
        // Deleted by hand while its config still exists, so that the windows do not pile up under
        // master.
        delete window;
    }
}

TEST_F(ThemeSettings, OnlyApplyChangesTheThemeAndClosesTheWindow)
{
    // A child with a known dark background, whose colour tells whether the theme was really
    // applied and not just stored.
    auto* frame = new QWidget(&master);
    gui::set_background(frame, "#2e2e2e");
    gui::GUIConfig config(&master, "dark");

    // Choosing alone, then closing by the window manager: nothing changes.
    QPointer<QWidget> window = config.open_theme_settings();
    window->show();
    radio(window, "light")->click();
    window->close();
    settle();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(config.theme(), "dark");
    EXPECT_EQ(shown_colours(frame).bg, "#2e2e2e");

    // Apply with the light theme, then with the theme already in force.
    for (int round = 0; round < 2; ++round) {
        window = config.open_theme_settings();
        window->show();
        radio(window, "light")->click();
        apply(window)->click();
        settle();
        EXPECT_TRUE(window.isNull()) << round;
        EXPECT_EQ(config.theme(), "light");
        EXPECT_EQ(shown_colours(&master).bg, "#f5f5f5");
        EXPECT_EQ(shown_colours(frame).bg, "#f5f5f5");
    }

    // A theme that is neither choice stays as it was when nothing is chosen.
    config.set_theme("Light");
    window = config.open_theme_settings();
    window->show();
    apply(window)->click();
    settle();
    EXPECT_EQ(config.theme(), "Light");
    EXPECT_EQ(shown_colours(frame).bg, "#2e2e2e");
}

} // namespace
