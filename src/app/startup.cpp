/*
 * Takes the program from sign-in to a shown main window. run() passes the folder claim and the
 * sign-in, stores the splash in splash_ and then blocks in the event loop. The splash's finished
 * handler leads to on_splash_finished(), which builds and shows the window. A failure there has no
 * caller to return to, so it travels through status_, which run() reads once the loop has ended.
 */
#include "app/startup.h"

#include "core/environment.h"
#include "core/logging.h"
#include "gui/gui_main.h"
#include "gui/splash_screen.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace app {

namespace {

// Rethrowing is how the stored exception's type is recovered. The pointer must not be null, which
// holds for callers that pass std::current_exception() from inside a catch block.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

Startup::Startup(gui::MainGUI& app, Services services) : app_(app), services_(std::move(services))
{
}

Startup::~Startup()
{
    // The handler captures this, so it is cleared before the splash goes; a call during
    // destruction would otherwise build the window from a dying Startup.
    if (splash_) {
        splash_->set_finished_handler(nullptr);
        splash_.reset();
    }
}

bool Startup::show_login_or_exit()
{
    core::Json credentials;
    try {
        credentials = services_.load_credentials();
    } catch (...) {
        const std::string cause = describe(std::current_exception());
        services_.show_error(&app_, kErrorTitle, kCredentialsMissing + cause);
        return false;
    }
    const std::optional<core::Json> result =
        services_.run_login_dialog(&app_, credentials, kMaxAttempts);
    if (!result) {
        return false;
    }
    services_.environment->set("KA_CURRENT_USER", result->at("user").get<std::string>());
    return true;
}

void Startup::on_splash_finished()
{
    // Taken out first: when the splash's own destruction brought us here,
    // it is already on its way.
    if (auto splash = std::move(splash_)) {
        try {
            // Cleared before the reset: splash_ is already null here, so a second call would skip
            // this block and build the window twice.
            splash->set_finished_handler(nullptr);
            splash.reset();
        } catch (...) {
            core::logging::warning("Closing the splash failed: " +
                                   describe(std::current_exception()));
        }
    }
    try {
        app_.build_ui();
        app_.show();
    } catch (...) {
        const std::string cause = describe(std::current_exception());
        core::logging::error("The main window could not be built: " + cause);
        // Kept in addition to exit(1), because run() prefers a nonzero status_ over whatever
        // exec() returns.
        status_ = 1;
        services_.show_error(&app_, kErrorTitle, kWindowFailed + cause);
        services_.exit(1);
        return;
    }
    app_.ready_to_show = true;
    // The window works without its welcome.
    try {
        app_.show_welcome_message();
    } catch (...) {
        core::logging::error("The welcome message failed: " + describe(std::current_exception()));
    }
}

int Startup::run()
{
    if (services_.claim_working_folder) {
        if (const auto refusal = services_.claim_working_folder()) {
            core::logging::error("The working folder cannot be claimed; the program ends");
            services_.show_error(&app_, kErrorTitle, *refusal);
            return 1;
        }
    }
    if (!show_login_or_exit()) {
        // A sign-in that did not succeed is a normal end with status 0, unlike a refused folder
        // claim.
        return 0;
    }
    splash_ = services_.make_splash();
    splash_->set_finished_handler([this] { on_splash_finished(); });
    const int status = services_.exec();
    return status_ != 0 ? status_ : status;
}

} // namespace app
