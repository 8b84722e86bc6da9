/*
 * Decides whether the keyboard focus lies with this program by asking the X server for the focus
 * window and for the window manager's active window. Each candidate is climbed from child to
 * parent, looking for a listed window or a matching process id. The whole query runs under one
 * error trap on its own connection, and the answer is built only after a sync shows that no
 * request failed.
 */
#include "platform/x11_focus.h"

#include "platform/x11_display.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <optional>

namespace platform {

namespace {

// A window's single CARDINAL or WINDOW property (_NET_WM_PID,
// _NET_ACTIVE_WINDOW); none when it is absent or of another form.
std::optional<unsigned long> long_property(Display* display, Window window, const char* name,
                                           Atom type)
{
    // True asks only for an atom that already exists. When no client has ever interned the name,
    // no window can carry the property, so None ends the lookup early.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) {
        return std::nullopt;
    }
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Offset 0 and length 1, in 32-bit units, fetch at most one item. The checks below still
    // matter, because a missing property or one of another type also returns Success, only with no
    // items.
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type,
                                          &actual_type, &format, &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && actual_type == type && format == 32 && count == 1 && data != nullptr) {
        // Xlib hands 32-bit items back as longs.
        value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

std::optional<Window> parent_of(Display* display, Window window)
{
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    // Xlib allocates the child list even though only the parent is wanted here, so it has to be
    // freed on each call.
    if (children != nullptr) {
        XFree(children);
    }
    return parent;
}

// The deepest window under the pointer: where keys go when the focus follows
// the pointer. The root when the pointer is over no window.
Window window_under_pointer(Display* display, Window root)
{
    Window window = root;
    // Each query names the child of the current window that holds the pointer, so the loop goes
    // one level down per round. It stops at the window without such a child, or when the query
    // reports failure.
    for (;;) {
        Window pointer_root = None;
        Window child = None;
        int root_x = 0;
        int root_y = 0;
        int x = 0;
        int y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, window, &pointer_root, &child, &root_x, &root_y, &x, &y,
                           &mask) ||
            child == None) {
            return window;
        }
        window = child;
    }
}

class Ownership {
public:
    Ownership(Display* display, Window root, const std::vector<unsigned long>& own_windows,
              long own_pid)
        : display_(display), root_(root), own_windows_(own_windows), own_pid_(own_pid)
    {
    }

    // The window, or one it lies in, is one of ours.
    bool is_ours(Window window) const
    {
        // The climb stops before the root, so a process id set on the root is never consulted. A
        // window of None skips the loop and counts as not ours.
        while (window != None && window != root_) {
            if (std::find(own_windows_.begin(), own_windows_.end(), window) != own_windows_.end()) {
                return true;
            }
            const auto pid = long_property(display_, window, "_NET_WM_PID", XA_CARDINAL);
            if (pid && static_cast<long>(*pid) == own_pid_) {
                return true;
            }
            const auto parent = parent_of(display_, window);
            // A failed tree query ends the climb with false. The caller's trap has counted the
            // protocol error behind it, so the final answer becomes unknown, not another program.
            if (!parent) {
                return false;
            }
            window = *parent;
        }
        return false;
    }

private:
    Display* display_;
    Window root_;
    // Held by reference, so the caller's list must outlive this object.
    const std::vector<unsigned long>& own_windows_;
    long own_pid_;
};

} // namespace

KeyboardFocus query_x11_focus(const std::vector<unsigned long>& own_windows, long own_pid)
{
    std::string no_display;
    const X11Display display = open_x11_display(no_display);
    if (!display) {
        return KeyboardFocus::unknown(no_display);
    }
    // A window may vanish while we look at it.
    const X11ErrorTrap trap;
    const Window root = DefaultRootWindow(display.get());
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    // Keys given to the root reach the window under the pointer.
    if (focus == PointerRoot || focus == root) {
        focus = window_under_pointer(display.get(), root);
    }
    const Ownership ownership(display.get(), root, own_windows, own_pid);
    bool ours = focus != None && ownership.is_ours(focus);
    if (const auto active = long_property(display.get(), root, "_NET_ACTIVE_WINDOW", XA_WINDOW)) {
        ours = ours || ownership.is_ours(static_cast<Window>(*active));
    }
    // Waits until the server has handled every request, so that errors still on their way are
    // counted before the trap is read.
    XSync(display.get(), False);
    // Tested before the result is used: one failed request discards even a match already found.
    if (trap.errors() != 0) {
        return KeyboardFocus::unknown("the X11 display could not tell which window has the "
                                      "keyboard focus");
    }
    if (ours) {
        return KeyboardFocus::this_program();
    }
    if (focus == None || focus == root) {
        return KeyboardFocus::unknown("no window has the keyboard focus");
    }
    return KeyboardFocus::another_program();
}

} // namespace platform
