/*
 * Applies fonts and theme colours to widgets, by palette for ordinary widgets and by style sheet
 * for buttons. A button's colours and padding are stored as dynamic properties on the button
 * itself, and each setter stores its value and rebuilds the whole sheet, so the setters can be
 * called in any order without wiping out one another's values. set_theme_window builds on
 * set_theme_chrome and adds the base colours the window has not been given yet.
 */
#include "gui/widget_style.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace gui {

namespace {

// The setters and restyle_button must use the same names: reading an unknown property gives an
// invalid value, not an error.
constexpr const char* kButtonBg = "ka_button_bg";
constexpr const char* kButtonFg = "ka_button_fg";
constexpr const char* kButtonActiveBg = "ka_button_active_bg";
constexpr const char* kButtonPaddingX = "ka_button_padding_x";
constexpr int kDefaultPaddingX = 8;

// An unset property gives an empty string.
QString property_text(const QWidget* widget, const char* name)
{
    return widget->property(name).toString();
}

void restyle_button(QAbstractButton* button)
{
    const QString bg = property_text(button, kButtonBg);
    const QString fg = property_text(button, kButtonFg);
    const QString active = property_text(button, kButtonActiveBg);
    const QVariant padding = button->property(kButtonPaddingX);
    // The two-argument arg() fills %1 and %2 in one pass; the next call fills the remaining %3. A
    // stored padding of 12 gives "padding: 5px 12px", and an unset one gives 8px. A stored 0
    // counts as set.
    QString sheet = QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                                   "padding: 5px %3px; }")
                        .arg(bg, fg)
                        .arg(padding.isValid() ? padding.toInt() : kDefaultPaddingX);
    // Without an active colour there is no hover rule, and the button keeps its normal background
    // when hovered or pressed.
    if (!active.isEmpty()) {
        sheet += QStringLiteral(" QPushButton:hover, QPushButton:pressed { background-color: %1; }")
                     .arg(active);
    }
    button->setStyleSheet(sheet);
}

} // namespace

QFont ui_font(int points, bool bold)
{
    QFont font;
    // Listed in order of preference; the emoji font comes last so that it serves characters the
    // text fonts lack.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji")});
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

void set_background(QWidget* widget, const std::string& background)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(QString::fromStdString(background)));
    // A child widget does not normally paint its own background, so without this the new colour
    // would not show.
    widget->setAutoFillBackground(true);
    widget->setPalette(palette);
}

void set_colours(QWidget* widget, const std::string& background, const std::string& foreground)
{
    QPalette palette = widget->palette();
    const QColor bg(QString::fromStdString(background));
    const QColor fg(QString::fromStdString(foreground));
    // Labels paint with Window and WindowText, entries and text views with Base and Text; setting
    // both pairs lets one function serve either kind.
    for (auto role : {QPalette::Window, QPalette::Base}) {
        palette.setColor(role, bg);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text}) {
        palette.setColor(role, fg);
    }
    widget->setAutoFillBackground(true);
    widget->setPalette(palette);
}

// Leaves the normal Window, WindowText, Base and Text colours alone, so it can be combined with
// set_colours or set_background.
void set_theme_chrome(QWidget* widget, const ThemeColors& colors)
{
    const QColor bg(QString::fromStdString(colors.bg));
    const QColor fg(QString::fromStdString(colors.fg));
    const QColor entry(QString::fromStdString(colors.entry_bg));
    const QColor accent(QString::fromStdString(colors.button_bg));
    const QColor accent_text(QString::fromStdString(colors.button_fg));
    // The shades are taken from the button face, so that edges and scroll
    // bar handles stand out from the background in either theme.
    const bool dark = bg.lightness() < 128;
    // Background "#2e2e2e" has lightness 46 and counts as dark, so an entry level of 62 is raised
    // to about 80. "#f5f5f5" has 245 and counts as light, so an entry level of 255 is lowered to
    // about 236.
    const QColor face = dark ? entry.lighter(130) : entry.darker(108);
    QColor placeholder = fg;
    placeholder.setAlpha(128);

    QPalette palette = widget->palette();
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::ButtonText, fg);
    palette.setColor(QPalette::AlternateBase, bg);
    palette.setColor(QPalette::ToolTipBase, entry);
    palette.setColor(QPalette::ToolTipText, fg);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, accent_text);
    palette.setColor(QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::black));
    // In the light theme both lighter shades reach the limit and become white.
    palette.setColor(QPalette::Light, face.lighter(150));
    palette.setColor(QPalette::Midlight, face.lighter(120));
    palette.setColor(QPalette::Mid, face.darker(130));
    palette.setColor(QPalette::Dark, face.darker(160));
    palette.setColor(QPalette::Shadow, dark ? QColor(Qt::black) : face.darker(200));
    QColor disabled = fg;
    disabled.setAlpha(110);
    // Has to follow the ButtonText line above, because setColor without a group writes the
    // disabled group as well.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    widget->setPalette(palette);
}

void set_theme_window(QWidget* window, const ThemeColors& colors)
{
    set_theme_chrome(window, colors);
    QPalette palette = window->palette();
    const std::pair<QPalette::ColorRole, const std::string*> roles[] = {
        {QPalette::Window, &colors.bg},
        {QPalette::WindowText, &colors.fg},
        {QPalette::Base, &colors.entry_bg},
        {QPalette::Text, &colors.fg}};
    for (const auto& [role, colour] : roles) {
        // A colour the window was given earlier is kept. The active group is tested because
        // set_theme_chrome has already set WindowText and Text in the disabled group.
        if (!palette.isBrushSet(QPalette::Active, role)) {
            palette.setColor(role, QColor(QString::fromStdString(*colour)));
        }
    }
    window->setPalette(palette);
}

// Call this after the title is set. A title 200 pixels wide gives a minimum of 340; one of 90
// gives 230 and leaves an existing minimum of 250 as it is. The minimum never shrinks here, even
// for a shorter title later.
void fit_title(QWidget* window)
{
    // What title bars commonly take besides the text: an icon and three
    // buttons with their margins.
    constexpr int kTitleBarRoom = 140;
    QFont title_font = window->font();
    // Measured in bold, the wider case, since some title bars draw it that way.
    title_font.setBold(true);
    const int title = QFontMetrics(title_font).horizontalAdvance(window->windowTitle());
    window->setMinimumWidth(std::max(window->minimumWidth(), title + kTitleBarRoom));
}

void set_button_colours(QAbstractButton* button, const std::string& background,
                        const std::string& foreground)
{
    button->setProperty(kButtonBg, QString::fromStdString(background));
    button->setProperty(kButtonFg, QString::fromStdString(foreground));
    restyle_button(button);
}

// An empty background removes the hover and pressed rule again.
void set_button_active_background(QAbstractButton* button, const std::string& background)
{
    button->setProperty(kButtonActiveBg, QString::fromStdString(background));
    restyle_button(button);
}

void set_button_horizontal_padding(QAbstractButton* button, int pixels)
{
    button->setProperty(kButtonPaddingX, pixels);
    restyle_button(button);
}

} // namespace gui
