#pragma once

// The composition of the running program: every part built and wired with its seams.

#include "brelvix/excel_exporter.h"
#include "commands/commands.h"
#include "commands/program_services.h"
#include "gui/gui_main.h"
#include "gui/login_dialog.h"
#include "operations/operations.h"
#include "responses/responses.h"

#include <filesystem>

namespace core {
class Clock;
class Environment;
class Random;
} // namespace core
namespace platform {
class Platform;
}

namespace app {

// What the program takes from the outside world.
struct Seams {
    const core::Clock& clock;
    core::Random& random;
    core::Environment& environment;
    platform::Platform& platform;
};

// The program's modules, loaded in order of need: the reply builder, the
// desktop operations with their catalogues, the command interpreter. Loading
// reads the catalogues in the language KA_LANG names now; a catalogue that
// must stop the start throws operations::StartupError.
class Program {
public:
    // `program_dir` holds the installation's json/ and action/ folders;
    // `working_dir` is where the program runs (to-do files, reports, window
    // texts).
    Program(Seams seams, std::filesystem::path program_dir, std::filesystem::path working_dir);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The main window's services: commands go to the interpreter, the
    // greeting to the reply builder, the monitors over Qt's HTTP client.
    gui::MainGUI::Services window_services();
    // What the sign-in dialog acts on: KA_LANG in the process environment,
    // then the three catalogue reloads in that language.
    gui::LoginServices login_services();
    // Hands the window's dialogs to the interpreter and the operations.
    void set_parent_window(gui::MainGUI& window);

    responses::Responses& responses() { return responses_; }
    operations::Operations& operations() { return operations_; }
    commands::Commands& commands() { return commands_; }
    const std::filesystem::path& working_dir() const { return working_dir_; }

private:
    Seams seams_;
    std::filesystem::path working_dir_;
    responses::Responses responses_;
    operations::Operations operations_;
    commands::ProgramServices services_;
    commands::Commands commands_;
};

// The interpreter's command catalogue as the command palette lists it.
gui::CommandsCatalog palette_catalog(const commands::CommandCatalog& catalog);

// The program's entry: the composition of the real seams, then the start.
// Returns the exit status.
int main(int argc, char** argv);

} // namespace app
