#include "gui/gui_config.h"

#include "gui/widget_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace gui {

namespace {

// A plain container: recoloured together with what it holds. A labelled
// frame (QGroupBox) is not one, nor is a text area that happens to derive
// from QFrame.
bool is_plain_frame(const QWidget* widget)
{
    const QMetaObject* type = widget->metaObject();
    return type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject;
}

// Windows have a look of their own (secondary windows keep the colours they
// opened with) and scroll bars take no text colour.
bool refuses_colours(const QWidget* widget)
{
    return widget->isWindow() || qobject_cast<const QScrollBar*>(widget) != nullptr;
}

std::vector<QWidget*> direct_children(const QWidget* widget)
{
    const QList<QWidget*> children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return {children.begin(), children.end()};
}

} // namespace

GUIConfig::GUIConfig(QWidget* master, std::string theme) : master_(master), theme_(std::move(theme))
{
}

const ThemeColors& GUIConfig::get_current_colors() const
{
    return theme_ == "light" ? light_colors_ : dark_colors_;
}

void GUIConfig::apply_theme(const std::vector<QWidget*>& widgets)
{
    const ThemeColors& colors = get_current_colors();
    // Beyond the rules below: scroll bars, selections and the completion
    // list take the theme through the master's palette.
    set_theme_chrome(master_, colors);
    recolour(widgets.empty() ? direct_children(master_) : widgets, colors);
    if (on_theme_applied_) {
        on_theme_applied_(colors);
    }
}

void GUIConfig::recolour(const std::vector<QWidget*>& widgets, const ThemeColors& colors)
{
    set_background(master_, colors.bg);
    for (QWidget* widget : widgets) {
        if (refuses_colours(widget)) {
            continue;
        }
        if (is_plain_frame(widget)) {
            set_background(widget, colors.bg);
            recolour(direct_children(widget), colors);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            set_button_colours(button, colors.button_bg, colors.button_fg);
        } else if (qobject_cast<QLineEdit*>(widget) != nullptr) {
            set_colours(widget, colors.entry_bg, colors.fg);
        } else {
            set_colours(widget, colors.bg, colors.fg);
        }
    }
}

QWidget* GUIConfig::open_theme_settings()
{
    const ThemeColors& colors = get_current_colors();
    auto* window = new QWidget(master_, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("theme_settings"));
    window->setWindowTitle(QStringLiteral("Theme Settings"));
    set_background(window, colors.bg);

    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(15, 15, 15, 15);
    auto* frame = new QWidget(window);
    set_background(frame, colors.bg);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("Choose the theme:"), frame);
    label->setFont(ui_font(10));
    set_colours(label, colors.bg, colors.fg);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    layout->addSpacing(10);

    // The choice takes effect only through Apply; it starts as the theme in
    // force, which need not be one of the two values.
    auto choice = std::make_shared<std::string>(theme_);
    const QString radio_sheet =
        QStringLiteral("QRadioButton:hover { background-color: %1; color: %2; }")
            .arg(QString::fromStdString(colors.button_bg),
                 QString::fromStdString(colors.button_fg));
    for (const auto& [caption, value] :
         {std::pair{"Light Theme", "light"}, std::pair{"Dark Theme", "dark"}}) {
        auto* radio = new QRadioButton(QString::fromLatin1(caption), frame);
        radio->setObjectName(QString::fromLatin1(value));
        radio->setFont(ui_font(10));
        set_colours(radio, colors.bg, colors.fg);
        QPalette palette = radio->palette();
        palette.setColor(QPalette::Base, QColor(QString::fromStdString(colors.entry_bg)));
        radio->setPalette(palette);
        radio->setStyleSheet(radio_sheet);
        radio->setChecked(theme_ == value);
        QObject::connect(radio, &QRadioButton::toggled, radio,
                         [choice, value = std::string(value)](bool checked) {
                             if (checked) {
                                 *choice = value;
                             }
                         });
        layout->addSpacing(2);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 20, 0);
        row->addWidget(radio, 0, Qt::AlignLeft);
        layout->addLayout(row);
        layout->addSpacing(2);
    }

    auto* apply = new QPushButton(QStringLiteral("Apply"), frame);
    apply->setObjectName(QStringLiteral("apply"));
    apply->setFont(ui_font(10, true));
    set_button_colours(apply, colors.button_bg, colors.button_fg);
    set_button_horizontal_padding(apply, 10);
    layout->addSpacing(15);
    layout->addWidget(apply, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    // The content is narrower than the title: room for it in the title bar.
    fit_title(window);
    QObject::connect(apply, &QPushButton::clicked, window, [this, window, choice] {
        theme_ = *choice;
        apply_theme();
        window->close();
    });
    return window;
}

} // namespace gui
