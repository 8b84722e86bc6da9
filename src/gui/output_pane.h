#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <map>
#include <optional>
#include <string>

namespace gui {

// The read-only output pane. Text goes in only as plain text, each piece
// with a display tag whose colour it takes; a tag without a colour of its
// own shows in the pane's default text colour. Tag colours are properties:
// changing one recolours the text already shown with that tag.
class OutputPane : public QPlainTextEdit {
public:
    explicit OutputPane(QWidget* parent = nullptr);

    // Gives `tag` its colour, also on the text already tagged with it.
    void set_tag_color(const std::string& tag, const QColor& color);
    std::optional<QColor> tag_color(const std::string& tag) const;

    // Adds `text` at the end with `tag` (no tag when empty) and brings the
    // end into view.
    void append_tagged(const QString& text, const std::string& tag);
    void clear_text();

    // The tag a stretch of the document carries (empty when none).
    static std::string tag_of(const QTextCharFormat& format);

private:
    QTextCharFormat format_for(const std::string& tag) const;

    std::map<std::string, QColor> colors_;
};

} // namespace gui
