/*
 * Shows program output as plain text whose colour follows a tag. Each piece carries its tag as a
 * custom property of its character format, so the document itself records which text belongs to
 * which tag. append_tagged() writes that property through format_for(), and set_tag_color() finds
 * it again through tag_of() to recolour older text. The colour map serves later appends, so a
 * colour may be set before or after its text arrives.
 */
#include "gui/output_pane.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace gui {

namespace {

// Qt leaves property ids from UserProperty upwards to applications, so the tag cannot collide with
// a built-in format property.
constexpr int kTagProperty = QTextFormat::UserProperty + 1;

} // namespace

OutputPane::OutputPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setUndoRedoEnabled(false);
    // Pasting or dropping must never reach the pane, and nothing pasted is
    // ever read as markup.
    setAcceptDrops(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

std::string OutputPane::tag_of(const QTextCharFormat& format)
{
    return format.property(kTagProperty).toString().toStdString();
}

// An empty tag stores no property, and tag_of() reads a missing property back as an empty string,
// so untagged text matches the empty tag in set_tag_color().
QTextCharFormat OutputPane::format_for(const std::string& tag) const
{
    QTextCharFormat format;
    if (!tag.empty()) {
        format.setProperty(kTagProperty, QString::fromStdString(tag));
    }
    if (auto it = colors_.find(tag); it != colors_.end()) {
        format.setForeground(it->second);
    }
    return format;
}

void OutputPane::set_tag_color(const std::string& tag, const QColor& color)
{
    colors_[tag] = color;
    // Collect the stretches first: recolouring while walking the fragments
    // would change the walk.
    std::vector<std::pair<int, int>> spans;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && tag_of(fragment.charFormat()) == tag) {
                spans.emplace_back(fragment.position(), fragment.length());
            }
        }
    }
    // Only the foreground is set, and merging leaves other properties alone, so the tag survives
    // and a later colour change still finds the text. Formatting moves no characters, so the
    // collected positions stay valid throughout the loop.
    QTextCharFormat recolour;
    recolour.setForeground(color);
    for (const auto& [position, length] : spans) {
        QTextCursor cursor(document());
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(recolour);
    }
}

std::optional<QColor> OutputPane::tag_color(const std::string& tag) const
{
    if (auto it = colors_.find(tag); it != colors_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void OutputPane::append_tagged(const QString& text, const std::string& tag)
{
    // A separate cursor is used so that the insertion point does not depend on where the user has
    // clicked or what is selected.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, format_for(tag));
    // The maximum is read after the insertion, when the range can already include the new lines.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void OutputPane::clear_text()
{
    // Tags go with the text, but colors_ is kept, so text appended later still gets its colours.
    document()->clear();
}

} // namespace gui
