/*
 * Sends a key chord as fake XTEST events on a connection opened for this one call. Names are first
 * turned into key codes, then the presses and releases are queued under an error trap, and a final
 * sync tells whether the server accepted them.
 */
#include "platform/x11_keys.h"

#include "platform/x11_display.h"

#include <X11/extensions/XTest.h>

namespace platform {

ActionResult send_x11_key_chord(const std::vector<std::string>& keysym_names)
{
    std::string no_display;
    const X11Display display = open_x11_display(no_display);
    if (!display) {
        return ActionResult::failure(no_display);
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
        return ActionResult::failure("the X11 display has no XTEST extension for synthetic keys");
    }
    // The names are all resolved before the first press, so an unknown one fails the call without
    // leaving earlier keys held down.
    std::vector<KeyCode> keys;
    for (const auto& name : keysym_names) {
        const KeySym keysym = XStringToKeysym(name.c_str());
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display.get(), keysym);
        if (code == 0) {
            return ActionResult::failure("the keyboard has no key for '" + name + "'");
        }
        keys.push_back(code);
    }

    const X11ErrorTrap trap;
    for (KeyCode code : keys) {
        XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
    }
    // For "Control_L", "v" the events are Control_L down, v down, v up, Control_L up, so the
    // modifier covers the whole stroke of v.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        XTestFakeKeyEvent(display.get(), *it, False, CurrentTime);
    }
    XSync(display.get(), False);
    if (trap.errors() != 0) {
        return ActionResult::failure("the X11 display refused the synthetic keys");
    }
    return ActionResult::success();
}

} // namespace platform
