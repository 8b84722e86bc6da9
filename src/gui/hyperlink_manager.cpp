#include "gui/hyperlink_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace gui {

namespace {

// Marks characters that carry the shared tag.
constexpr int HYPER_PROPERTY = QTextFormat::UserProperty + 1;

// Which manager last bound a tag name on a pane: as with the toolkit's tag
// bindings, a second binding of the same name replaces the first.
QByteArray owner_property(const QString& tag)
{
    return ("ka_hyperlink_owner:" + tag).toUtf8();
}

} // namespace

HyperlinkManager::HyperlinkManager(QTextEdit* text_widget)
    : QObject(text_widget), text_widget_(text_widget), viewport_(text_widget->viewport())
{
    // The pane's own link handling would fight ours over the pointer.
    text_widget_->setTextInteractionFlags(text_widget_->textInteractionFlags() &
                                          ~Qt::LinksAccessibleByMouse);
    viewport_->setMouseTracking(true);
    viewport_->installEventFilter(this);
}

QString HyperlinkManager::add(std::function<void()> action)
{
    const QString tag = HYPER + "-" + QString::number(links_.size());
    links_[tag] = std::move(action);
    text_widget_->setProperty(owner_property(tag).constData(),
                              QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    return tag;
}

QTextCharFormat HyperlinkManager::format(const QStringList& tags) const
{
    QTextCharFormat format;
    for (const QString& tag : tags) {
        if (tag == HYPER) {
            format.setForeground(QColor("blue"));
            format.setFontUnderline(true);
            format.setProperty(HYPER_PROPERTY, true);
        } else {
            format.setAnchor(true);
            format.setAnchorHref(tag);
        }
    }
    return format;
}

void HyperlinkManager::_on_click(const QString& tag)
{
    const auto link = links_.find(tag);
    if (link != links_.end()) {
        link->second();
    }
}

void HyperlinkManager::_on_enter()
{
    if (!over_link_) {
        cursor_before_ = viewport_->cursor();
        over_link_ = true;
    }
    viewport_->setCursor(Qt::PointingHandCursor);
}

void HyperlinkManager::_on_leave()
{
    if (!over_link_) {
        return;
    }
    over_link_ = false;
    if (cursor_before_) {
        viewport_->setCursor(*cursor_before_);
    } else {
        viewport_->unsetCursor();
    }
}

bool HyperlinkManager::owns(const QString& tag) const
{
    const QVariant owner = text_widget_->property(owner_property(tag).constData());
    return owner.isValid() && owner.value<quintptr>() == reinterpret_cast<quintptr>(this);
}

std::optional<QTextCharFormat> HyperlinkManager::format_at(const QPoint& viewport_point) const
{
    const QPointF in_document(viewport_point.x() + text_widget_->horizontalScrollBar()->value(),
                              viewport_point.y() + text_widget_->verticalScrollBar()->value());
    QTextDocument* document = text_widget_->document();
    // An exact hit names the character under the point, none beside the text.
    const int position = document->documentLayout()->hitTest(in_document, Qt::ExactHit);
    if (position < 0 || position >= document->characterCount() - 1) {
        return std::nullopt;
    }
    QTextCursor cursor(document);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

bool HyperlinkManager::eventFilter(QObject* watched, QEvent* event)
{
    // Only the viewport's mouse events matter; while the pane is being torn
    // down, its other events must not reach the half-destroyed pane.
    if (watched != viewport_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto format = format_at(mouse->position().toPoint());
        if (format && format->property(HYPER_PROPERTY).toBool()) {
            _on_enter();
        } else {
            _on_leave();
        }
        break;
    }
    case QEvent::Leave:
        _on_leave();
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        const auto format = format_at(mouse->position().toPoint());
        if (format && format->isAnchor() && owns(format->anchorHref())) {
            _on_click(format->anchorHref());
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace gui
