#include "platform/x11_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// Xlib's default handler ends the process on a protocol error; while we send
// keys, an error is only noted and reported as a failed action.
int protocol_errors = 0;
int note_protocol_error(Display*, XErrorEvent*)
{
    ++protocol_errors;
    return 0;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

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

ActionResult send_x11_key_chord(const std::vector<std::string>& keysym_names)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return ActionResult::failure(no_display_message());
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
        return ActionResult::failure("the X11 display has no XTEST extension for synthetic keys");
    }
    std::vector<KeyCode> keys;
    for (const auto& name : keysym_names) {
        const KeySym keysym = XStringToKeysym(name.c_str());
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display.get(), keysym);
        if (code == 0) {
            return ActionResult::failure("the keyboard has no key for '" + name + "'");
        }
        keys.push_back(code);
    }

    protocol_errors = 0;
    auto* previous_handler = XSetErrorHandler(note_protocol_error);
    for (KeyCode code : keys) {
        XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        XTestFakeKeyEvent(display.get(), *it, False, CurrentTime);
    }
    XSync(display.get(), False);
    XSetErrorHandler(previous_handler);
    if (protocol_errors != 0) {
        return ActionResult::failure("the X11 display refused the synthetic keys");
    }
    return ActionResult::success();
}

} // namespace platform
