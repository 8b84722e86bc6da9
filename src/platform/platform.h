#pragma once

// The platform seam: every desktop action the program takes (open, browse, mail, keys, processes).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What became of a desktop action. `ok` false carries a message for the
// reply texts ("xdg-open not found", "no X11 display" ...).
struct ActionResult {
    bool ok = true;
    std::string error{};

    static ActionResult success() { return {}; }
    static ActionResult failure(std::string message) { return {false, std::move(message)}; }
};

// A child process, always started from an argument list, never through a shell.
struct ProcessRequest {
    std::string program{}; // looked up on PATH when not a path
    std::vector<std::string> arguments{};
    std::filesystem::path working_directory{}; // empty: the current one
    // Added to (or replacing in) the inherited environment.
    std::map<std::string, std::string> environment{};
    std::vector<std::string> environment_removed{}; // names taken out of the inherited environment
    bool wait = true;                               // false: start detached and return at once
    // false: the child writes to our own standard output and error (nothing is captured)
    bool capture_output = true;
    std::optional<std::chrono::milliseconds> timeout{}; // only when waiting; none: no limit
};

struct ProcessResult {
    bool started = false;   // false: the program could not be started (see error)
    bool running = false;   // left running on its own: started detached, or outlived its wait
    bool timed_out = false; // killed at the time limit
    bool crashed = false;   // ended by a signal (other than our time-limit kill)
    int signal = 0;         // the signal that ended it, when crashed
    int exit_code = -1;     // meaningful when started, waited, and not crashed
    std::string standard_output{}; // raw bytes
    std::string standard_error{};  // raw bytes
    std::string error{};           // why it could not be started or waited for

    // Started, and either still running on its own or ended with status 0.
    bool succeeded() const
    {
        return started && !timed_out && !crashed && (running || exit_code == 0);
    }
};

enum class KnownFolder { Home, Documents, Desktop, Downloads };

// Which program holds the keyboard focus: the window synthetic keys reach.
struct KeyboardFocus {
    enum class Holder { AnotherProgram, ThisProgram, Unknown };
    Holder holder = Holder::Unknown;
    std::string detail{}; // why the holder is unknown ("no X11 display ...")

    static KeyboardFocus another_program() { return {Holder::AnotherProgram, {}}; }
    static KeyboardFocus this_program() { return {Holder::ThisProgram, {}}; }
    static KeyboardFocus unknown(std::string why) { return {Holder::Unknown, std::move(why)}; }
};

// The desktop facilities the operations act through. The Linux implementation
// uses the freedesktop tools and X11; tests use RecordingPlatform.
class Platform {
public:
    virtual ~Platform() = default;

    // The openers below hand their work to a launcher (a program that starts
    // the application, as xdg-open does) and wait a few seconds for it. A
    // launcher that ends with status 0 within the wait, or is still running
    // after it (it runs the application itself), counts as opened; one that
    // could not start, ended with another status or by a signal is a failure
    // whose message gives its reason: the last line it wrote to its standard
    // error, else what its status means ("no application is set up to open
    // ..."). A launcher still running is left to run and reaped later.

    // The desktop's default action on a file or folder.
    virtual ActionResult open_path(const std::filesystem::path& path) = 0;
    // Shows a folder in the file manager, as open_path does, with the
    // launcher's outcome as it is: its exit status, or `running`.
    virtual ProcessResult show_folder(const std::filesystem::path& folder) = 0;
    // Opens an address in the default browser.
    virtual ActionResult open_url(const std::string& url) = 0;
    // Opens an address in the alternate browser (a browser installed beside
    // the default one); fails when none is found.
    virtual ActionResult open_url_in_alternate_browser(const std::string& url) = 0;
    // Opens a new, empty message in the desktop's mail composer.
    virtual ActionResult compose_mail() = 0;

    // Puts text on the clipboard; our process keeps serving it. GUI thread only.
    virtual ActionResult set_clipboard_text(const std::string& text) = 0;
    // Which program has the keyboard focus now; asked before synthetic keys
    // are sent, so that they never land in our own window. Unknown where the
    // desktop cannot tell (no X11 display).
    virtual KeyboardFocus keyboard_focus() = 0;
    // Send Ctrl+V, and Enter, to the focused window.
    virtual ActionResult send_paste() = 0;
    virtual ActionResult send_enter() = 0;

    // Blocks until the child ends (or its time limit) when waiting; needs no
    // event loop and may be called from any thread.
    virtual ProcessResult run_process(const ProcessRequest& request) = 0;

    virtual std::filesystem::path known_folder(KnownFolder folder) = 0;
};

} // namespace platform
