#pragma once

#include "gui/theme_colors.h"

#include <functional>
#include <string>

class QAbstractButton;
class QFont;
class QWidget;

namespace gui {

// The window's font ("Segoe UI" where it exists, then the usual Linux faces
// and an emoji face) at `points`.
QFont ui_font(int points, bool bold = false);

// How a widget is given its background and text colours. Each call sets only
// the roles it names on the widget itself, so a child that has colours of its
// own keeps them when its parent is recoloured.

// The background alone (windows and frames).
void set_background(QWidget* widget, const std::string& background);
// Background and text colour; text areas and entries take them for their
// editing area as well.
void set_colours(QWidget* widget, const std::string& background, const std::string& foreground);

// The theme's colours for what the rules above never name: scroll bars, the
// faces of plain buttons and radio indicators, selections, tool tips, the
// shades the style draws edges with. The widget and every child and popup
// that inherits its palette take them; a theme switch sets them again.
void set_theme_chrome(QWidget* widget, const ThemeColors& colors);
// A secondary window in the theme: the chrome above, plus the window and
// entry colours for the roles the window has not chosen itself.
void set_theme_window(QWidget* window, const ThemeColors& colors);
// Gives a new window the theme in force. Windows do not take their parent's
// colours, so the main window hands one of these to whatever opens dialogs.
using WindowTheming = std::function<void(QWidget*)>;

// Makes `window` wide enough for its title in a window manager's title bar
// (the title in bold plus room for the icon and the buttons), keeping any
// larger minimum width.
void fit_title(QWidget* window);

// Buttons are flat, drawn from a style sheet. Their colour while pressed or
// under the pointer is separate: recolouring a button keeps it.
void set_button_colours(QAbstractButton* button, const std::string& background,
                        const std::string& foreground);
void set_button_active_background(QAbstractButton* button, const std::string& background);
// Room left and right of the caption, kept when the button is recoloured.
void set_button_horizontal_padding(QAbstractButton* button, int pixels);

} // namespace gui
