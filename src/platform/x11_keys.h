#pragma once

// Synthetic key presses on X11 through the XTEST extension.

#include "platform/platform.h"

#include <string>
#include <vector>

namespace platform {

// Presses the keys named by their X keysym names ("Control_L", "v") in order,
// then releases them in reverse order, as synthetic events on the X11 display
// named by DISPLAY, through the XTEST extension.
ActionResult send_x11_key_chord(const std::vector<std::string>& keysym_names);

} // namespace platform
