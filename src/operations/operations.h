#pragma once

// The desktop operations: open folders, files and web sites, prompts, scripts, planned tasks.

#include "core/clock.h"
#include "core/json_file.h"
#include "core/py_format.h"
#include "operations/catalogues.h"
#include "operations/dialogs.h"
#include "operations/event_loop_wait.h"
#include "operations/keyword_index.h"
#include "operations/messages.h"
#include "operations/reply_builder.h"
#include "operations/settings.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}
namespace platform {
class Platform;
}

namespace operations {

// A catalogue failure that stops the program's start (websites.json missing
// or broken, folders.json or base_folders.json present but broken).
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// open_website_edge was asked for a key the web-site catalogue lacks.
class UnknownWebsiteKey : public std::out_of_range {
public:
    explicit UnknownWebsiteKey(const std::string& key)
        : std::out_of_range("Unknown website key: " + key)
    {
    }
};

// The desktop operations behind the typed commands, with the catalogues they
// load at start. Each operation answers with one display text and turns the
// failures a user can cause into that text.
class Operations {
public:
    // Loads the catalogues from `program_dir`/json. Throws StartupError when
    // a failure must stop the start.
    Operations(std::filesystem::path program_dir, std::filesystem::path working_dir,
               platform::Platform& platform, ReplyBuilder& replies, core::Environment& environment);
    // The same, replying through the program's reply builder.
    Operations(std::filesystem::path program_dir, std::filesystem::path working_dir,
               platform::Platform& platform, const responses::Responses& responses,
               core::Environment& environment);

    // Paths.
    const std::filesystem::path& PROJECT_ROOT() const { return project_root_; }
    const std::filesystem::path& JSON_DIR() const { return json_dir_; }
    const std::filesystem::path& BASE_FILES_JSON() const { return base_files_json_; }
    const std::filesystem::path& FOLDERS_JSON() const { return folders_json_; }
    const std::filesystem::path& WEBSITES_PATH() const { return websites_path_; }
    std::filesystem::path resource_path(std::string_view relative_path) const;
    core::Json load_json_resource(std::string_view relpath) const;
    std::string get_documents_dir() const;
    std::string get_desktop_dir() const;
    std::string get_downloads_dir() const;
    std::string get_dropbox_dir() const;
    std::string _expand_special_rel(std::string_view path_str) const;

    // Message catalogue.
    void reload_operations_messages(std::optional<std::string> lang = std::nullopt);
    std::string get_msg(std::string_view category, std::string_view key,
                        const core::FormatArgs& args = {}) const;
    const std::string& LANG() const { return messages_.LANG(); }
    const MessageCatalogue& messages() const { return messages_; }

    // Catalogues loaded at start.
    const core::Json& WEBSITES() const { return websites_; }
    const std::vector<ClientFolder>& FOLDER_DATA() const { return folder_data_; }
    const KeywordIndex& KEYWORD_INDEX() const { return keyword_index_; }
    const std::vector<BaseFolderEntry>& SIMPLE_FOLDER_DATA() const { return simple_folder_data_; }
    // The file table, loaded again while it holds no usable record. Throws
    // CatalogueFormatError when the catalogue is not a list.
    const std::vector<FileEntry>& get_files_data();

    void _build_keyword_index();
    // Reads folders.json again and rebuilds the index; a missing file gives
    // empty tables. Other failures throw and leave both tables as they were.
    void reload_folder_keywords();

    // Client folders (by any label), base folders, reporting and VAT folders.
    std::string open_da_folder(const std::string& folder_name);
    std::string open_folder(const std::string& folder_name);
    std::string open_reporting(const std::string& folder_name);
    std::string open_tva(const std::string& folder_name);

    // Files of the file catalogue; the to-do workbook is searched for when
    // the catalogue has no usable file for it.
    std::string open_file(const std::string& file_name);

    // Web sites and mail. open_website_edge throws UnknownWebsiteKey for a
    // key the catalogue loaded at start lacks.
    std::string open_website(const std::string& site_key);
    std::string open_website_edge(const std::string& site_key);
    std::string open_mail();

    // Any folder.
    std::string search_file(const std::string& directory, const std::string& filename);
    std::string list_files(const std::string& directory);

    // The installation's settings (json/operations_settings.json, read at start).
    const OperationsSettings& settings() const { return settings_; }
    void set_settings(OperationsSettings settings) { settings_ = std::move(settings); }
    // The pauses of the prompts and planned tasks; by default they run the
    // event loop (QtEventLoopWait). The object must outlive its use here.
    void set_event_loop_wait(EventLoopWait& wait) { wait_ = &wait; }
    // The dialogs a planned task asks through when it is given none of its
    // own (the window's, once it exists); none at first.
    void set_dialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // The clock that dates planned tasks and drives the to-do processor; the
    // system clock by default. The object must outlive its use here.
    void set_clock(const core::Clock& clock) { clock_ = &clock; }

    // Asks for a priority (through `parent_window`, else the dialogs set
    // with set_dialogs), appends a planned task to the to-do workbook, then
    // has the to-do processor complete, sort and format the sheet. Plain
    // French replies, never decorated; a failure is a reply, never thrown.
    // All its waits for other writers (the workbook's lock, the pause before
    // a second try) share one bound, core::kRewriteLockWait on the clock set
    // with set_clock, paused through the event-loop wait; a writer that kept
    // the lock throughout is named in the reply (core::FileLock::holder_note).
    std::string new_planned_task(const std::string& task_name, Dialogs* parent_window = nullptr);

    // Hands a prompt to a web chat or search service: its page opens in the
    // browser, the prompt goes to the clipboard and is pasted with Ctrl+V,
    // then Enter. Stops at the first step that fails, and sends no key
    // unless another program's window has the keyboard focus. Plain
    // replies, never decorated.
    std::string open_service_with_prompt(const std::string& prompt, const std::string& service);

    // Scripts of the action folder, run by the script interpreter: `launch`
    // takes the folder beside the program and captures the output;
    // `launch_sync` and the three balance scripts of `editer_balances` take
    // the folder under the working directory and let the output through.
    std::string launch(const std::string& script_name);
    std::string launch_sync(const std::string& script_name);
    std::string editer_balances(const std::string& args);
    // The base-folder and file catalogues as loaded.
    std::string list_json_folders();
    std::string list_json_files();

private:
    Operations(std::filesystem::path program_dir, std::filesystem::path working_dir,
               platform::Platform& platform, std::unique_ptr<ReplyBuilder> owned_replies,
               ReplyBuilder* replies, core::Environment& environment);

    enum class ClientFolderField { Reporting, Vat };
    std::string open_client_subfolder(const std::string& folder_name, ClientFolderField field);
    std::string open_candidate(const std::string& label, const std::string& path);
    std::optional<std::filesystem::path> find_todo_workbook() const;
    enum class Browser { Default, Alternate };
    std::string open_address(const std::string& site_key, const std::string& address,
                             Browser browser);
    struct ScriptOutcome {
        bool succeeded;
        std::string reply;
    };
    ScriptOutcome run_script_sync(const std::string& script_name);

    std::filesystem::path project_root_;
    std::filesystem::path json_dir_;
    std::filesystem::path base_files_json_;
    std::filesystem::path current_dir_;
    std::filesystem::path websites_path_;
    std::filesystem::path folders_json_;
    std::filesystem::path working_dir_;

    platform::Platform& platform_;
    core::Environment& environment_;
    std::unique_ptr<ReplyBuilder> owned_replies_;
    ReplyBuilder& replies_;
    MessageCatalogue messages_;

    core::Json websites_;
    std::vector<ClientFolder> folder_data_;
    KeywordIndex keyword_index_;
    std::vector<BaseFolderEntry> simple_folder_data_;
    std::vector<FileEntry> files_data_;

    OperationsSettings settings_;
    QtEventLoopWait event_loop_wait_;
    EventLoopWait* wait_ = &event_loop_wait_;
    Dialogs* dialogs_ = nullptr;
    core::SystemClock system_clock_;
    const core::Clock* clock_ = &system_clock_;
};

} // namespace operations
