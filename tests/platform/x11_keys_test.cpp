#include "platform/linux_platform.h"

#include "platform_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class X11Keys : public platform_test::TempDirTest {
protected:
    platform::LinuxPlatform platform_;
};

TEST_F(X11Keys, WithoutADisplayTheFailureSaysWhy)
{
    set_env("DISPLAY", std::nullopt);
    set_env("WAYLAND_DISPLAY", std::nullopt);
    for (auto send : {&platform::LinuxPlatform::send_paste, &platform::LinuxPlatform::send_enter}) {
        const auto result = (platform_.*send)();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "no X11 display: DISPLAY is not set");
    }
    set_env("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_NE(platform_.send_paste().error.find("Wayland"), std::string::npos);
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
    int type;
    std::string key;
    bool control;
    bool operator==(const SeenKey&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SeenKey& k)
{
    return out << (k.type == KeyPress ? "press " : "release ") << k.key
               << (k.control ? " +ctrl" : "");
}

// A private X server (Xvfb) with one focused window that collects key events.
class X11KeysOnXvfb : public X11Keys {
protected:
    void SetUp() override
    {
        X11Keys::SetUp();
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr};
        ASSERT_EQ(::posix_spawn(&server_, "/usr/bin/Xvfb", nullptr, nullptr,
                                const_cast<char**>(argv), environ),
                  0);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        pollfd wait_for{fds[0], POLLIN, 0};
        while (::poll(&wait_for, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        set_env("DISPLAY", ":" + number);

        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent event;
        do {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    void TearDown() override
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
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
        while (XPending(display_) > 0 || ::poll(&wait_for, 1, 500) == 1) {
            if (XPending(display_) == 0) {
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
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
    EXPECT_EQ(seen_keys(), (std::vector<SeenKey>{{KeyPress, "Control_L", false},
                                                 {KeyPress, "v", true},
                                                 {KeyRelease, "v", true},
                                                 {KeyRelease, "Control_L", true}}));
    ASSERT_TRUE(platform_.send_enter().ok);
    EXPECT_EQ(seen_keys(),
              (std::vector<SeenKey>{{KeyPress, "Return", false}, {KeyRelease, "Return", false}}));
}

} // namespace
