/*
 * Owns the replies, operations and commands, and joins them to the window through callbacks. A
 * typed line goes from the window to commands_, which works through services_ on the same
 * operations_ and responses_ that the login hooks reload. The dialogs travel the other way, handed
 * over by set_parent_window once the window exists.
 */
#include "app/program.h"

#include "monitors/http_client.h"
#include "monitors/web_data_fetcher.h"

#include <memory>
#include <utility>

namespace app {

// The later members take working_dir_, not the parameter, which has been moved from and may be
// empty. Each member is built from earlier ones, so their declaration order in the class must
// match this list.
Program::Program(Seams seams, std::filesystem::path program_dir, std::filesystem::path working_dir)
    : seams_(seams), working_dir_(std::move(working_dir)),
      responses_(program_dir / "json", seams.clock, seams.random, seams.environment),
      operations_(program_dir, working_dir_, seams.platform, responses_, seams.environment),
      services_(operations_, responses_,
                brelvix::ReportSeams{seams.platform, seams.clock, working_dir_}),
      commands_(services_, program_dir, seams.clock, seams.random, seams.environment)
{
    operations_.set_clock(seams.clock);
}

// The callbacks capture this, so the Program must stay in place and outlive any window that may
// still call them.
gui::MainGUI::Services Program::window_services()
{
    gui::MainGUI::Services services;
    services.clock = &seams_.clock;
    services.random = &seams_.random;
    services.environment = &seams_.environment;
    services.working_dir = working_dir_;
    services.get_greeting = [this] { return responses_.get_greeting(); };
    services.process_command = [this](const std::string& line) {
        return commands_.process_command(line);
    };
    services.get_commands_catalog = [this] {
        return palette_catalog(commands_.get_commands_catalog());
    };
    // Copying the pointer lets the factory depend on the clock alone and not on this Program; each
    // call gives the new fetcher its own HTTP client.
    const core::Clock* clock = &seams_.clock;
    services.make_web_data_fetcher = [clock](gui::MainGUI::DisplayCallback callback) {
        monitors::WebDataFetcherGUI::Services monitor;
        monitor.http = monitors::make_qt_http_client();
        monitor.clock = clock;
        return std::make_unique<monitors::WebDataFetcherGUI>(std::move(callback),
                                                             std::move(monitor));
    };
    return services;
}

// Each hook reloads the texts of one living object, so new settings take effect without rebuilding
// the Program.
gui::LoginServices Program::login_services()
{
    gui::LoginServices services;
    services.environment = &seams_.environment;
    services.reload_config = [this] { responses_.reload_config(); };
    services.reload_operations_messages = [this] { operations_.reload_operations_messages(); };
    services.reload_command_messages = [this] { commands_.reload_command_messages(); };
    return services;
}

// Copies the entries in their order, so the result doesn't depend on the source catalog; only
// commands with an argument carry a placeholder.
gui::CommandsCatalog palette_catalog(const commands::CommandCatalog& catalog)
{
    gui::CommandsCatalog result;
    for (const auto& command : catalog.no_arg) {
        result.no_arg.push_back({command.name, command.desc});
    }
    for (const auto& command : catalog.with_arg) {
        result.with_arg.push_back({command.name, command.desc, command.placeholder});
    }
    result.special = catalog.special;
    return result;
}

// Both receive the address of the window's own dialogs, so call this before a command needs one,
// and run none that does after the window is gone.
void Program::set_parent_window(gui::MainGUI& window)
{
    commands_.set_parent_window(&window.dialogs());
    operations_.set_dialogs(&window.dialogs());
}

} // namespace app
