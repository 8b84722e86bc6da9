/*
 * Cuts a text into consecutive grapheme clusters that together give back the whole text; an empty
 * text gives no units.
 */
#include "gui/typing_units.h"

#include <QTextBoundaryFinder>

namespace gui {

std::vector<QString> typing_units(const QString& text)
{
    std::vector<QString> units;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        // Without a further boundary, the rest becomes one unit, so the loop ends.
        if (end <= start) {
            end = text.size();
        }
        units.push_back(text.mid(start, end - start));
        start = end;
    }
    return units;
}

} // namespace gui
