#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <ostream>
#include <string>

namespace gui_test {

// The background and text colours a widget is drawn with: the editing area
// for entries and text areas, the face for push buttons, the window roles for
// everything else.
struct Shown {
    std::string bg;
    std::string fg;
    bool operator==(const Shown&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown)
    {
        return out << "{" << shown.bg << ", " << shown.fg << "}";
    }
};

inline Shown shown_colours(QWidget* widget)
{
    widget->ensurePolished();
    const QPalette palette = widget->palette();
    auto name = [&palette](QPalette::ColorRole role) {
        return palette.color(role).name().toStdString();
    };
    if (qobject_cast<QPushButton*>(widget) != nullptr) {
        return {name(QPalette::Button), name(QPalette::ButtonText)};
    }
    if (qobject_cast<QLineEdit*>(widget) != nullptr ||
        qobject_cast<QAbstractScrollArea*>(widget) != nullptr) {
        return {name(QPalette::Base), name(QPalette::Text)};
    }
    return {name(QPalette::Window), name(QPalette::WindowText)};
}

// A theme's pair of colours as shown_colours() reads them back.
inline Shown expected_colours(const std::string& background, const std::string& foreground)
{
    return {QColor(QString::fromStdString(background)).name().toStdString(),
            QColor(QString::fromStdString(foreground)).name().toStdString()};
}

// The colour actually painted at `point` of `widget` (its own coordinates),
// taken from a picture of its window.
inline std::string painted_at(QWidget* widget, QPoint point)
{
    QWidget* window = widget->window();
    const QImage image = window->grab().toImage();
    return image.pixelColor(widget->mapTo(window, point)).name().toStdString();
}

} // namespace gui_test
