#pragma once

#include <QCursor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <functional>
#include <map>
#include <optional>

class QTextEdit;

namespace gui {

// Turns stretches of a text pane into links. Text inserted with the format
// of the tags {"hyper", add(action)} is blue and underlined, shows the hand
// pointer, and a left click on it runs the action. The shared tag "hyper"
// gives the look and the pointer; the per-link tag gives the click.
//
//     const QString tag = links.add([] { open_report(); });
//     cursor.insertText("the report", links.format({"hyper", tag}));
class HyperlinkManager final : public QObject {
public:
    static inline const QString HYPER = QStringLiteral("hyper");

    // The pane is not owned; the manager lives as long as the pane at most.
    explicit HyperlinkManager(QTextEdit* text_widget);

    // Registers the action under a new tag, "hyper-" + the number of links
    // registered before it, and returns that tag.
    QString add(std::function<void()> action);

    // The character format that carries the given tags ("hyper" and/or a
    // tag returned by add).
    QTextCharFormat format(const QStringList& tags) const;

    // Runs the action registered under the tag, if any. An exception of the
    // action is not caught here.
    void _on_click(const QString& tag);
    void _on_enter();
    void _on_leave();

    QTextEdit* text_widget() const { return text_widget_; }
    const std::map<QString, std::function<void()>>& links() const { return links_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The format of the character under a point of the pane's viewport.
    std::optional<QTextCharFormat> format_at(const QPoint& viewport_point) const;
    bool owns(const QString& tag) const;

    QTextEdit* text_widget_;
    QWidget* viewport_;
    std::map<QString, std::function<void()>> links_;
    bool over_link_ = false;
    std::optional<QCursor> cursor_before_;
};

} // namespace gui
