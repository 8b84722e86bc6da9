#pragma once

// The start-up sequence: sign-in, splash, then the main window.

#include "core/json_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace core {
class Environment;
}

namespace gui {
class MainGUI;
class SplashScreen;
} // namespace gui

// The program's start as the user sees it: sign-in over the hidden main
// window, the splash, then the built main window until it is closed.
namespace app {

inline constexpr int kMaxAttempts = 3;
inline constexpr const char* kCredentialsFile = "json/credentials.json";
inline constexpr const char* kErrorTitle = "Erreur";
inline constexpr const char* kCredentialsMissing = "Credentials introuvables: ";
inline constexpr const char* kWindowFailed = "La fenêtre principale n'a pas pu être construite : ";

class Startup {
public:
    // What the start takes from the rest of the program.
    struct Services {
        // KA_CURRENT_USER is written here.
        core::Environment* environment = nullptr;
        // The parsed credentials file; throws with a cause a user can read.
        std::function<core::Json()> load_credentials;
        // Runs the sign-in dialog modally over `master` and returns its
        // result ({"user": name}) or none.
        std::function<std::optional<core::Json>(QWidget* master, const core::Json& credentials,
                                                int max_attempts)>
            run_login_dialog;
        // Claims the working folder for this copy for the whole run; the text to show when
        // another copy holds it. Left empty, nothing is claimed.
        std::function<std::optional<std::string>()> claim_working_folder;
        // A modal error box over `parent`; returns when the user closed it.
        std::function<void(QWidget* parent, const std::string& title, const std::string& text)>
            show_error;
        // Builds and shows the splash; called once the language is chosen.
        std::function<std::unique_ptr<gui::SplashScreen>()> make_splash;
        // Runs the event loop and returns its status; `exit` ends it.
        std::function<int()> exec;
        std::function<void(int)> exit;
    };

    Startup(gui::MainGUI& app, Services services);
    // Ends a splash still running without handing over to the window.
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // True when a user has signed in (KA_CURRENT_USER then holds the name);
    // false after the credentials error box, a cancel or the last failure.
    bool show_login_or_exit();
    // The hand-over when the splash has ended: the splash goes, the window is
    // built, shown and greets the user. When the window cannot be built, an
    // error box, then the event loop ends with status 1.
    void on_splash_finished();
    // The claim on the working folder, sign-in, splash and the event loop; the program's exit
    // status (1 when another copy holds the folder, after the error box).
    int run();

    gui::SplashScreen* splash() const { return splash_.get(); }

private:
    gui::MainGUI& app_;
    Services services_;
    std::unique_ptr<gui::SplashScreen> splash_;
    int status_ = 0;
};

} // namespace app
