#pragma once

#include <QString>

#include <vector>

namespace gui {

// The steps in which a text is typed: one user-perceived character each, so
// a surrogate pair, an emoji with its modifiers, variation selector or
// joined parts, a flag, or a letter with its combining marks never shows
// half drawn.
std::vector<QString> typing_units(const QString& text);

} // namespace gui
