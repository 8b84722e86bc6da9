/*
 * Wraps a push button's caption to the button's width, in measurement and in painting alike.
 * wrapped() chooses the line breaks by asking size_for() how wide a candidate line would make the
 * button. heightForWidth(), shown_caption_size() and paintEvent() use that same result, so the
 * height a layout reserves matches the lines drawn.
 */
#include "gui/caption_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace gui {

CaptionButton::CaptionButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // Shrinks to the widest word, and every button of a row takes the height
    // of the tallest, so that captions of one and two lines line up.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize CaptionButton::size_for(const QString& text) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    // Line breaks in the text count towards the height, and an "&" that marks a mnemonic takes no
    // width.
    const QSize content = fontMetrics().size(Qt::TextShowMnemonic, text);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

QString CaptionButton::wrapped(int width) const
{
    const QStringList words = text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2 || size_for(text()).width() <= width) {
        return text();
    }
    QStringList lines;
    QString line;
    for (const QString& word : words) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The first word of a line is taken without measuring. A word wider than the button thus
        // gets its own line, with no empty line before it.
        if (line.isEmpty() || size_for(longer).width() <= width) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

QSize CaptionButton::minimumSizeHint() const
{
    int widest = 0;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, size_for(word).width());
    }
    // The empty caption's width is the floor for a button without words. The height is that of the
    // unwrapped caption; heightForWidth() accounts for further lines.
    return {std::max(widest, size_for(QString()).width()), size_for(text()).height()};
}

int CaptionButton::heightForWidth(int width) const
{
    return size_for(wrapped(width)).height();
}

QSize CaptionButton::shown_caption_size() const
{
    return size_for(wrapped(width()));
}

void CaptionButton::paintEvent(QPaintEvent* /*event*/)
{
    // QPushButton's own painting, with the caption as it fits.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Must follow initStyleOption(), which fills in the unwrapped text().
    option.text = wrapped(width());
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace gui
