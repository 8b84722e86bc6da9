#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace platform {

struct X11DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using X11Display = std::unique_ptr<Display, X11DisplayCloser>;

// A connection to the X11 display named by DISPLAY; null when there is none,
// with `error` saying why ("no X11 display: DISPLAY is not set", with a word
// on Wayland where that is the session).
X11Display open_x11_display(std::string& error);

// While alive, an X11 protocol error (a window gone, a request refused) is
// counted instead of ending the process, as Xlib's default handler would.
// One at a time, on one thread.
class X11ErrorTrap {
public:
    X11ErrorTrap();
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
    // The errors counted so far; sync the display first to see them all.
    int errors() const;

private:
    XErrorHandler previous_;
};

} // namespace platform
