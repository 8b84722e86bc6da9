#pragma once

#include "gui/theme_colors.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace gui {

// The theme holder of the main window: the light and dark colour tables, the
// theme in force, the recolouring of the window and the window in which the
// user picks a theme. Nothing of it is saved.
class GUIConfig {
public:
    explicit GUIConfig(QWidget* master, std::string theme = "dark");

    // The light table for exactly "light", the dark one for anything else.
    // The holder's own table: it changes when the theme does.
    const ThemeColors& get_current_colors() const;

    // Recolours `master` and `widgets`, or all of the master's direct children
    // when none are given. Plain frames are recoloured with their children;
    // a labelled frame only itself, windows not at all.
    void apply_theme(const std::vector<QWidget*>& widgets = {});

    // Builds the "Theme Settings" window (hidden, unplaced, not modal) as a
    // window owned by `master`, deleted when it closes. Apply sets the chosen
    // theme, recolours the master's children and closes it.
    QWidget* open_theme_settings();

    const std::string& theme() const { return theme_; }
    void set_theme(std::string theme) { theme_ = std::move(theme); }
    QWidget* master() const { return master_; }
    const ThemeColors& light_colors() const { return light_colors_; }
    const ThemeColors& dark_colors() const { return dark_colors_; }

    // Runs after every recolouring with the table applied; what the rules
    // above do not reach (the pane's text colours) follows through it.
    void set_on_theme_applied(std::function<void(const ThemeColors&)> hook)
    {
        on_theme_applied_ = std::move(hook);
    }

private:
    void recolour(const std::vector<QWidget*>& widgets, const ThemeColors& colors);

    QWidget* master_;
    std::string theme_;
    ThemeColors light_colors_ = gui::light_colors();
    ThemeColors dark_colors_ = gui::dark_colors();
    std::function<void(const ThemeColors&)> on_theme_applied_;
};

} // namespace gui
