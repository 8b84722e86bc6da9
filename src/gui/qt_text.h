#pragma once

// Conversions between the core's UTF-8 texts and the widgets' QString.

#include <QString>

#include <string>

namespace gui {

// A UTF-8 text as Qt shows it; invalid bytes are replaced.
inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace gui
