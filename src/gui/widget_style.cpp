#include "gui/widget_style.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace gui {

namespace {

constexpr const char* kButtonBg = "ka_button_bg";
constexpr const char* kButtonFg = "ka_button_fg";
constexpr const char* kButtonActiveBg = "ka_button_active_bg";
constexpr const char* kButtonPaddingX = "ka_button_padding_x";
constexpr int kDefaultPaddingX = 8;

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
    QString sheet = QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                                   "padding: 5px %3px; }")
                        .arg(bg, fg)
                        .arg(padding.isValid() ? padding.toInt() : kDefaultPaddingX);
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
    widget->setAutoFillBackground(true);
    widget->setPalette(palette);
}

void set_colours(QWidget* widget, const std::string& background, const std::string& foreground)
{
    QPalette palette = widget->palette();
    const QColor bg(QString::fromStdString(background));
    const QColor fg(QString::fromStdString(foreground));
    for (auto role : {QPalette::Window, QPalette::Base}) {
        palette.setColor(role, bg);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text}) {
        palette.setColor(role, fg);
    }
    widget->setAutoFillBackground(true);
    widget->setPalette(palette);
}

void set_button_colours(QAbstractButton* button, const std::string& background,
                        const std::string& foreground)
{
    button->setProperty(kButtonBg, QString::fromStdString(background));
    button->setProperty(kButtonFg, QString::fromStdString(foreground));
    restyle_button(button);
}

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
