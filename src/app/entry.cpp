/*
 * Builds the objects the program runs on, ties them together and hands control to Startup, whose
 * result becomes the exit status. Startup gets its work as callbacks in Services, so credentials,
 * the login dialog, the folder claim and the splash come into being only when it calls for them.
 * An exception that leaves this sequence is logged and turned into status 1.
 */
#include "app/program.h"
#include "app/startup.h"
#include "app/working_folder.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/random.h"
#include "gui/gui_main.h"
#include "gui/login_dialog.h"
#include "gui/qt_dialogs.h"
#include "gui/splash_screen.h"
#include "gui/timers.h"
#include "platform/linux_platform.h"
#include "signin/credentials.h"

#include <QApplication>
#include <QStyleFactory>

#include <clocale>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

namespace app {

namespace {

int start(QApplication& application)
{
    // Declared ahead of program and window, which use them by reference or address: locals are
    // destroyed in reverse order, so these outlive both.
    core::SystemClock clock;
    core::SystemRandom random;
    core::SystemEnvironment environment;
    platform::LinuxPlatform desktop;
    const std::filesystem::path working_dir = std::filesystem::current_path();
    Program program(Seams{clock, random, environment, desktop}, core::program_dir(), working_dir);

    // The window needs the program's services to be built, and the program needs the window's
    // dialogs, so the second link is made afterwards.
    gui::MainGUI window(program.window_services());
    program.set_parent_window(window);
    gui::QtTimers splash_timers;

    Startup::Services services;
    services.environment = &environment;
    services.load_credentials = [] { return signin::load_json_resource(kCredentialsFile); };
    services.run_login_dialog = [&program](QWidget* master, const core::Json& credentials,
                                           int max_attempts) {
        return gui::run_login_dialog(master, credentials, max_attempts, program.login_services());
    };
    // Kept in this frame rather than in the callback, so the claim lasts until run() has returned.
    std::optional<WorkingFolderClaim> claim;
    services.claim_working_folder = [&claim, &working_dir] {
        claim.emplace(working_dir);
        return claim->refusal();
    };
    services.show_error = gui::show_error_box;
    // Captures locals by reference, which holds because startup is declared later and is destroyed
    // before them.
    services.make_splash = [&] {
        gui::SplashScreen::Services splash;
        splash.clock = &clock;
        splash.environment = &environment;
        splash.timers = &splash_timers;
        splash.working_dir = working_dir;
        return std::make_unique<gui::SplashScreen>(std::move(splash));
    };
    services.exec = [&application] { return application.exec(); };
    services.exit = [](int status) { QCoreApplication::exit(status); };

    Startup startup(window, std::move(services));
    return startup.run();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget, so it is built before start() creates the
    // window.
    QApplication application(argc, argv);
    // Qt takes the user's locale for the C library as well; numbers are
    // read and written with a decimal point throughout the program.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    try {
        return start(application);
    } catch (const std::exception& error) {
        core::logging::critical(std::string("The program could not start: ") + error.what());
    } catch (...) {
        core::logging::critical("The program could not start");
    }
    return 1;
}

} // namespace app
