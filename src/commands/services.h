#pragma once

// Everything the command interpreter acts through, as an interface tests replace.

#include <string>

namespace operations {
class Dialogs;
class KeywordIndex;
} // namespace operations

namespace commands {

// Everything the command interpreter acts through: the desktop operations,
// the reply builder and the accounting review. The program hands in
// ProgramServices; tests hand in a recording fake that shows which operation
// received which argument.
class Services {
public:
    virtual ~Services() = default;

    // The client keyword index built when the operations loaded.
    virtual const operations::KeywordIndex& KEYWORD_INDEX() const = 0;

    virtual std::string open_da_folder(const std::string& folder_name) = 0;
    virtual std::string open_reporting(const std::string& folder_name) = 0;
    virtual std::string open_tva(const std::string& folder_name) = 0;
    virtual std::string open_folder(const std::string& folder_name) = 0;
    virtual std::string open_file(const std::string& file_name) = 0;
    virtual std::string open_website(const std::string& site_key) = 0;
    // Throws operations::UnknownWebsiteKey for a key the catalogue lacks.
    virtual std::string open_website_edge(const std::string& site_key) = 0;
    virtual std::string open_mail() = 0;
    virtual std::string launch(const std::string& script_name) = 0;
    virtual std::string editer_balances(const std::string& args) = 0;
    virtual std::string list_json_folders() = 0;
    virtual std::string list_json_files() = 0;
    virtual std::string open_service_with_prompt(const std::string& prompt,
                                                 const std::string& service) = 0;
    // parent_window owns the priority dialog; none lets the operations
    // choose.
    virtual std::string new_planned_task(const std::string& task_name,
                                         operations::Dialogs* parent_window) = 0;

    virtual std::string get_error_response(const std::string& error_type) = 0;
    virtual std::string get_greeting() = 0;

    // Reviews the FEC file, writes the report and has it opened. Every
    // failure is thrown with a message written for the user.
    virtual void analyser_fec(const std::string& file_path) = 0;
};

} // namespace commands
