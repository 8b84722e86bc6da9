#pragma once

// The desktop actions on Linux: xdg-open, xdg-email, browsers, clipboard, X11 keys.

#include "platform/platform.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// The browsers tried, in this order, as the alternate browser.
inline const std::vector<std::string> alternate_browser_candidates = {
    "microsoft-edge",   "microsoft-edge-stable", "chromium",
    "chromium-browser", "google-chrome",         "firefox"};

// The alternate browser's program: KA_ALT_BROWSER when set (a name looked up
// on PATH, or a path), else the first candidate found on PATH. The failure
// message says what was looked for.
struct BrowserLookup {
    std::optional<std::string> program{};
    std::string error{};
};
BrowserLookup find_alternate_browser();

// The desktop through the freedesktop tools (xdg-open, xdg-email), Qt's
// clipboard and X11's XTEST extension.
class LinuxPlatform final : public Platform {
public:
    struct Options {
        // How long an opener waits for its launcher before leaving it to run.
        // In a session without a desktop environment xdg-open runs the
        // application itself and lasts as long as its window: past the wait
        // the application is showing, and must live on.
        std::chrono::milliseconds launcher_wait{8000};
    };

    LinuxPlatform();
    explicit LinuxPlatform(Options options);
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    ActionResult open_path(const std::filesystem::path& path) override;
    ProcessResult show_folder(const std::filesystem::path& folder) override;
    ActionResult open_url(const std::string& url) override;
    ActionResult open_url_in_alternate_browser(const std::string& url) override;
    ActionResult compose_mail() override;

    ActionResult set_clipboard_text(const std::string& text) override;
    KeyboardFocus keyboard_focus() override;
    ActionResult send_paste() override;
    ActionResult send_enter() override;

    ProcessResult run_process(const ProcessRequest& request) override;

    std::filesystem::path known_folder(KnownFolder folder) override;

private:
    // Runs a launcher under the openers' policy (see Platform).
    ActionResult launch(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& target);

    Options options_;
    std::vector<pid_t> launchers_; // launchers that outlived their wait
};

} // namespace platform
