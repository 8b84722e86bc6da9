#pragma once

#include "platform/platform.h"

#include <vector>

namespace platform {

// Which program holds the keyboard focus on the X11 display named by
// DISPLAY. The window that has the focus (the one under the pointer when the
// focus follows the pointer), or the window manager's active window
// (_NET_ACTIVE_WINDOW), is ours when it or a window it lies in is one of
// `own_windows` or names `own_pid` in its _NET_WM_PID. Unknown, with the
// reason, without a display or when no window has the focus.
KeyboardFocus query_x11_focus(const std::vector<unsigned long>& own_windows, long own_pid);

} // namespace platform
