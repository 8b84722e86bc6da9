/*
 * Opens X11 connections, turning a failed one into a message that fits the environment, and counts
 * protocol errors in one process-wide counter that the installed Xlib handler raises and each new
 * trap clears.
 */
#include "platform/x11_display.h"

#include <cstdlib>

namespace platform {

namespace {

int protocol_errors = 0;

int count_protocol_error(Display*, XErrorEvent*)
{
    ++protocol_errors;
    return 0;
}

std::string no_display_message()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland != nullptr && *wayland != '\0') {
            return "no X11 display: DISPLAY is not set (a Wayland session without XWayland "
                   "cannot receive synthetic keys)";
        }
        return "no X11 display: DISPLAY is not set";
    }
    return std::string("no X11 display: cannot connect to '") + display + "'";
}

} // namespace

X11Display open_x11_display(std::string& error)
{
    X11Display display(XOpenDisplay(nullptr));
    if (!display) {
        error = no_display_message();
    }
    return display;
}

X11ErrorTrap::X11ErrorTrap() : previous_(XSetErrorHandler(count_protocol_error))
{
    // The counter is shared, so a trap made while another is alive would wipe the outer one's
    // count as well.
    protocol_errors = 0;
}

X11ErrorTrap::~X11ErrorTrap()
{
    // Puts back whichever handler was active before, so traps must end in the reverse order of
    // their creation.
    XSetErrorHandler(previous_);
}

int X11ErrorTrap::errors() const
{
    return protocol_errors;
}

} // namespace platform
