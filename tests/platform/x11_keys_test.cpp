/*
 * Checks the key presses that LinuxPlatform sends through X11 and its answer to who holds the
 * keyboard focus. The first tests need no server: they unset DISPLAY or point it at an unreachable
 * one and compare the error text. The others start a private Xvfb, set DISPLAY to it, and look at
 * the effect through a second connection of their own, display_. Since that connection is separate
 * from the platform's, requests made on it are synchronised before the platform is asked anything.
 */
#include "platform/linux_platform.h"
#include "platform/x11_focus.h"

#include "platform_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; posix_spawn needs it to hand our environment to
// the server.
extern char** environ;

namespace {

class X11Keys : public platform_test::TempDirTest {
protected:
    platform::LinuxPlatform platform_;
};

TEST_F(X11Keys, WithoutADisplayTheFailureSaysWhy)
{
    set_env("DISPLAY", std::nullopt);
    // Has to be cleared as well, because a Wayland session changes the message, as the end of this
    // test shows.
    set_env("WAYLAND_DISPLAY", std::nullopt);
    // Pointers to members let both ways of sending keys go through the same checks.
    for (auto send : {&platform::LinuxPlatform::send_paste, &platform::LinuxPlatform::send_enter}) {
        const auto result = (platform_.*send)();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "no X11 display: DISPLAY is not set");
    }
    set_env("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_NE(platform_.send_paste().error.find("Wayland"), std::string::npos);
}

TEST_F(X11Keys, WithoutADisplayTheFocusIsUnknownAndSaysWhy)
{
    set_env("DISPLAY", std::nullopt);
    set_env("WAYLAND_DISPLAY", std::nullopt);
    const platform::KeyboardFocus focus = platform_.keyboard_focus();
    EXPECT_EQ(focus.holder, platform::KeyboardFocus::Holder::Unknown);
    EXPECT_EQ(focus.detail, "no X11 display: DISPLAY is not set");
}

TEST_F(X11Keys, UnreachableDisplayIsAFailure)
{
    set_env("DISPLAY", ":4999");
    const auto result = platform_.send_paste();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "no X11 display: cannot connect to ':4999'");
}

// A key event as the focused window saw it.
struct SeenKey {
    // KeyPress or KeyRelease, the event numbers of Xlib.
    int type;
    std::string key;
    // X reports the modifiers as they were just before the event. Pressing Control itself
    // therefore shows false, and releasing it shows true.
    bool control;
    bool operator==(const SeenKey&) const = default;
};

// Lets GoogleTest print readable keys when two lists differ, for example "press v +ctrl".
std::ostream& operator<<(std::ostream& out, const SeenKey& k)
{
    return out << (k.type == KeyPress ? "press " : "release ") << k.key
               << (k.control ? " +ctrl" : "");
}

// A private X server (Xvfb) with one focused window that collects key events.
class X11KeysOnXvfb : public X11Keys {
protected:
    // Starts the server, learns its display number, then maps and focuses one window. A skip or a
    // failed assertion leaves early, and TearDown still runs afterwards, so it must cope with
    // members that were never set.
    void SetUp() override
    {
        X11Keys::SetUp();
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        // With -displayfd the server picks a free display number itself and writes it to the given
        // descriptor, so parallel runs do not compete for a fixed one.
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr};
        ASSERT_EQ(::posix_spawn(&server_, "/usr/bin/Xvfb", nullptr, nullptr,
                                const_cast<char**>(argv), environ),
                  0);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        pollfd wait_for{fds[0], POLLIN, 0};
        // Reads the number one byte at a time up to the newline: "7\n" gives "7" and DISPLAY
        // becomes ":7". The loop also ends after 20 seconds without a byte, or at end of file if
        // the server dies, which can be seen because our copy of the write end is closed.
        while (::poll(&wait_for, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        // Must precede XOpenDisplay(nullptr), which takes the display name from this variable.
        set_env("DISPLAY", ":" + number);

        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        // StructureNotifyMask is what delivers MapNotify; without it the loop below would wait
        // forever.
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent event;
        // A window must be viewable before it can take the focus; asking earlier gives a BadMatch
        // error, which by default ends the program.
        do {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus change, so that keys sent over another
        // connection reach this window.
        XSync(display_, False);
    }

    void TearDown() override
    {
        // Closed while the server is still alive, because Xlib ends the whole process when it
        // finds its connection broken.
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        // Zero means that no server was started, and kill with process id 0 would signal our own
        // process group. The wait that follows collects the child so that it does not stay a
        // zombie.
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        X11Keys::TearDown();
    }

    // The key events that reach the window until none comes for a while.
    std::vector<SeenKey> seen_keys()
    {
        std::vector<SeenKey> keys;
        pollfd wait_for{ConnectionNumber(display_), POLLIN, 0};
        // XPending comes first because Xlib may already hold events in its own queue, where poll
        // on the socket cannot see them. The loop ends after 500 milliseconds of silence.
        while (XPending(display_) > 0 || ::poll(&wait_for, 1, 500) == 1) {
            // The socket can be readable without a complete event having arrived; XNextEvent would
            // then block with no time limit.
            if (XPending(display_) == 0) {
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                // Index 0 is the key's symbol without modifiers, so the letter is reported as "v"
                // whatever is held down.
                const KeySym sym = XLookupKeysym(&event.xkey, 0);
                keys.push_back(
                    {event.type, XKeysymToString(sym), (event.xkey.state & ControlMask) != 0});
            }
        }
        return keys;
    }

    pid_t server_ = 0;
    Display* display_ = nullptr;
    Window window_ = 0;
};

TEST_F(X11KeysOnXvfb, PasteIsControlVThenEnterIsReturn)
{
    ASSERT_TRUE(platform_.send_paste().ok);
    // Control has to enclose the whole press and release of v. Reading the events also empties the
    // queue, so the check after send_enter sees its own two keys only.
    EXPECT_EQ(seen_keys(), (std::vector<SeenKey>{{KeyPress, "Control_L", false},
                                                 {KeyPress, "v", true},
                                                 {KeyRelease, "v", true},
                                                 {KeyRelease, "Control_L", true}}));
    ASSERT_TRUE(platform_.send_enter().ok);
    EXPECT_EQ(seen_keys(),
              (std::vector<SeenKey>{{KeyPress, "Return", false}, {KeyRelease, "Return", false}}));
}

} // namespace

namespace {

using Holder = platform::KeyboardFocus::Holder;

// Stores a single 32-bit item. For format 32 Xlib expects an array of C longs even where a long
// has 64 bits, hence the type of value. The property type is a parameter because the same helper
// also stores a window id.
void set_cardinal(Display* display, Window window, const char* name, Atom type, unsigned long value)
{
    XChangeProperty(display, window, XInternAtom(display, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
}

// Who holds the focus, as each arrangement of windows on the server shows it;
// the window of the fixture stands for one of the program's own.
TEST_F(X11KeysOnXvfb, TheFocusIsOursWhenItsWindowOrAWindowAboveItIsOurs)
{
    const long own_pid = static_cast<long>(::getpid());
    // Lies inside window_, so the search for an owner has to climb from it to its parent.
    const Window child = XCreateSimpleWindow(display_, window_, 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(display_, child);
    // Placed at 200,200, clear of window_, which covers 0 to 100. The pointer cases below need to
    // be over one of them and not the other.
    const Window other =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 200, 200, 50, 50, 0, 0, 0);
    XMapWindow(display_, other);
    XSync(display_, False);
    const auto focus_on = [this](Window window) {
        XSetInputFocus(display_, window, RevertToNone, CurrentTime);
    };
    // The cases run in order on one server, and the properties they set stay. Recognition by
    // window id comes before our process id is written on window_, so the id alone has to suffice
    // there. The active window case is last because its property outranks the input focus: it
    // expects ThisProgram although the focus is on other.
    struct Case {
        const char* arrangement;
        std::function<void()> arrange;
        std::vector<unsigned long> own_windows;
        Holder holder;
    } cases[] = {
        {"our window by its id", [&] { focus_on(window_); }, {window_}, Holder::ThisProgram},
        {"a window inside ours", [&] { focus_on(child); }, {window_}, Holder::ThisProgram},
        {"our process id on the window",
         [&] {
             set_cardinal(display_, window_, "_NET_WM_PID", XA_CARDINAL,
                          static_cast<unsigned long>(own_pid));
             focus_on(child);
         },
         {},
         Holder::ThisProgram},
        {"another program's window", [&] { focus_on(other); }, {window_}, Holder::AnotherProgram},
        {"another process id",
         [&] {
             // Any value other than own_pid will do; it does not have to belong to a running
             // process.
             set_cardinal(display_, other, "_NET_WM_PID", XA_CARDINAL,
                          static_cast<unsigned long>(own_pid + 1));
             focus_on(other);
         },
         {window_},
         Holder::AnotherProgram},
        {"no window", [&] { focus_on(None); }, {}, Holder::Unknown},
        {"focus following the pointer, over our window",
         [&] {
             // With PointerRoot the focus belongs to whatever window is under the pointer, so the
             // pointer is moved first.
             XWarpPointer(display_, None, window_, 0, 0, 0, 0, 10, 10);
             focus_on(PointerRoot);
         },
         {window_},
         Holder::ThisProgram},
        {"focus following the pointer, over another window",
         [&] {
             XWarpPointer(display_, None, other, 0, 0, 0, 0, 10, 10);
             focus_on(PointerRoot);
         },
         {window_},
         Holder::AnotherProgram},
        {"the window manager's active window is ours",
         [&] {
             set_cardinal(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW,
                          window_);
             focus_on(other);
         },
         {window_},
         Holder::ThisProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrangement);
        c.arrange();
        // The query is not given display_, so the arrangement must have reached the server before
        // it looks.
        XSync(display_, False);
        const platform::KeyboardFocus focus = platform::query_x11_focus(c.own_windows, own_pid);
        EXPECT_EQ(focus.holder, c.holder) << focus.detail;
        // The detail explains an unknown holder and is empty in the other cases.
        EXPECT_EQ(focus.detail.empty(), c.holder != Holder::Unknown) << focus.detail;
    }

    // The platform knows its process by its id.
    XDeleteProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
    // keyboard_focus is given no window ids. It recognises window_ by the process id that an
    // earlier case left on it, and other by the foreign one. The active window property had to go
    // first, or it would still point to window_ in the second check.
    focus_on(window_);
    XSync(display_, False);
    EXPECT_EQ(platform_.keyboard_focus().holder, Holder::ThisProgram);
    focus_on(other);
    XSync(display_, False);
    EXPECT_EQ(platform_.keyboard_focus().holder, Holder::AnotherProgram);
}

} // namespace
