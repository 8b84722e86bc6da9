#pragma once

// The interpreter's services in the running program (operations, replies, review, task).

#include "brelvix/excel_exporter.h"
#include "commands/services.h"

#include <string>

namespace operations {
class Operations;
}
namespace responses {
class Responses;
}

namespace commands {

// The services of the running program: the desktop operations, the reply
// builder and the whole review (analysis, report written under the working
// folder and opened through the platform).
class ProgramServices final : public Services {
public:
    ProgramServices(operations::Operations& operations, const responses::Responses& responses,
                    brelvix::ReportSeams report);

    const operations::KeywordIndex& KEYWORD_INDEX() const override;
    std::string open_da_folder(const std::string& folder_name) override;
    std::string open_reporting(const std::string& folder_name) override;
    std::string open_tva(const std::string& folder_name) override;
    std::string open_folder(const std::string& folder_name) override;
    std::string open_file(const std::string& file_name) override;
    std::string open_website(const std::string& site_key) override;
    std::string open_website_edge(const std::string& site_key) override;
    std::string open_mail() override;
    std::string launch(const std::string& script_name) override;
    std::string editer_balances(const std::string& args) override;
    std::string list_json_folders() override;
    std::string list_json_files() override;
    std::string open_service_with_prompt(const std::string& prompt,
                                         const std::string& service) override;
    std::string new_planned_task(const std::string& task_name,
                                 operations::Dialogs* parent_window) override;
    std::string get_error_response(const std::string& error_type) override;
    std::string get_greeting() override;
    void analyser_fec(const std::string& file_path) override;

private:
    operations::Operations& operations_;
    const responses::Responses& responses_;
    brelvix::ReportSeams report_;
};

} // namespace commands
