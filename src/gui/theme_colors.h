#pragma once

#include <string>

namespace gui {

// The colour table of a theme, each colour as "#" and six hex digits.
struct ThemeColors {
    std::string bg;
    std::string fg;
    std::string entry_bg;
    std::string button_bg;
    std::string button_fg;
    bool operator==(const ThemeColors&) const = default;
};

inline ThemeColors light_colors()
{
    return {"#f5f5f5", "#333333", "#ffffff", "#0067D0", "#ffffff"};
}

// The window is built in this theme.
inline ThemeColors dark_colors()
{
    return {"#2e2e2e", "#ffffff", "#3e3e3e", "#0067D0", "#ffffff"};
}

} // namespace gui
