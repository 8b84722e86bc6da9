/*
 * Connects the interpreter's services to the program's modules: file, website, script and planned
 * task calls go to operations_, reply texts come from responses_, and FEC reviews go to the
 * brelvix function. Replies are returned unchanged and exceptions are not caught here, so they
 * travel on to the caller.
 */
#include "commands/program_services.h"

#include "operations/operations.h"
#include "responses/responses.h"

namespace commands {

ProgramServices::ProgramServices(operations::Operations& operations,
                                 const responses::Responses& responses, brelvix::ReportSeams report)
    : operations_(operations), responses_(responses), report_(std::move(report))
{
}

// The index is asked for on each call and not kept here, so process_command tests names against
// the one operations_ hands out at that moment.
const operations::KeywordIndex& ProgramServices::KEYWORD_INDEX() const
{
    return operations_.KEYWORD_INDEX();
}
std::string ProgramServices::open_da_folder(const std::string& folder_name)
{
    return operations_.open_da_folder(folder_name);
}
std::string ProgramServices::open_reporting(const std::string& folder_name)
{
    return operations_.open_reporting(folder_name);
}
std::string ProgramServices::open_tva(const std::string& folder_name)
{
    return operations_.open_tva(folder_name);
}
std::string ProgramServices::open_folder(const std::string& folder_name)
{
    return operations_.open_folder(folder_name);
}
std::string ProgramServices::open_file(const std::string& file_name)
{
    return operations_.open_file(file_name);
}
std::string ProgramServices::open_website(const std::string& site_key)
{
    return operations_.open_website(site_key);
}
std::string ProgramServices::open_website_edge(const std::string& site_key)
{
    return operations_.open_website_edge(site_key);
}
std::string ProgramServices::open_mail()
{
    return operations_.open_mail();
}
std::string ProgramServices::launch(const std::string& script_name)
{
    return operations_.launch(script_name);
}
std::string ProgramServices::editer_balances(const std::string& args)
{
    return operations_.editer_balances(args);
}
std::string ProgramServices::list_json_folders()
{
    return operations_.list_json_folders();
}
std::string ProgramServices::list_json_files()
{
    return operations_.list_json_files();
}
// Both parameters are strings, so swapping them would still compile: the prompt comes first, the
// service key second.
std::string ProgramServices::open_service_with_prompt(const std::string& prompt,
                                                      const std::string& service)
{
    return operations_.open_service_with_prompt(prompt, service);
}
// parent_window may be null, as it is until set_parent_window has been called.
std::string ProgramServices::new_planned_task(const std::string& task_name,
                                              operations::Dialogs* parent_window)
{
    return operations_.new_planned_task(task_name, parent_window);
}
// Despite the parameter's name, the interpreter passes whole sentences here, such as "Please enter
// a command".
std::string ProgramServices::get_error_response(const std::string& error_type)
{
    return responses_.get_error_response(error_type);
}
std::string ProgramServices::get_greeting()
{
    return responses_.get_greeting();
}
// No reply comes back, so the caller has to word its own. The same report_ serves every review.
void ProgramServices::analyser_fec(const std::string& file_path)
{
    brelvix::analyser_fec(file_path, report_);
}

} // namespace commands
