#pragma once

#include "core/display_queue.h"
#include "core/json_file.h"
#include "gui/command_palette.h"
#include "gui/gui_autocomplete.h"
#include "gui/gui_command_handler.h"
#include "gui/gui_config.h"
#include "gui/gui_task_manager.h"
#include "gui/qt_dialogs.h"
#include "gui/task_dialogs.h"
#include "gui/theme_colors.h"
#include "gui/timers.h"

#include <QRect>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;

namespace core {
class Clock;
class Environment;
class Random;
} // namespace core

namespace monitors {
class WebDataFetcherGUI;
}

namespace gui {

class DisplayTyper;
class OutputPane;

// The assistant's main window. Created hidden, so that dialogs have an owner
// before sign-in; build_ui() builds its widgets once the language is known.
class MainGUI : public QWidget {
public:
    using DisplayCallback = std::function<void(const core::DisplayMessage&)>;
    using FetcherFactory =
        std::function<std::unique_ptr<monitors::WebDataFetcherGUI>(DisplayCallback)>;

    // What the window takes from the rest of the program.
    struct Services {
        const core::Clock* clock = nullptr;
        core::Random* random = nullptr;
        const core::Environment* environment = nullptr;
        // Where json/ui_texts.json and json/welcome_messages.json are looked
        // for; the current directory when empty.
        std::filesystem::path working_dir;
        std::function<std::string()> get_greeting;
        CommandProcessor process_command;
        // The window's own Qt timers when none are given.
        Timers* timers = nullptr;
        // The command palette's catalogue, asked for at every opening; an
        // empty palette when not given.
        std::function<CommandsCatalog()> get_commands_catalog;
        // Builds the monitor bridge; no monitors when empty.
        FetcherFactory make_web_data_fetcher;
        // How long closing the window waits for the monitor threads.
        std::chrono::milliseconds monitor_stop_bound{2000};
        // The task panel's time-log writer (tasks::save_and_process_excel
        // when empty) and workbook (todofiles/to-do-list.xlsx under
        // working_dir when empty).
        TaskManagerGUI::Writer save_time_log_row;
        std::filesystem::path time_log_workbook;
        // The task panel's questions; the window's own dialogs when none.
        TaskDialogs* task_dialogs = nullptr;
    };

    static constexpr const char* kTitle = "Korvani Agent version 4.1.9";
    // How soon a close that came while the task panel waited for a lock is
    // asked again.
    static constexpr std::chrono::milliseconds kCloseRetry{100};

    explicit MainGUI(Services services);
    ~MainGUI() override;

    // Builds the widgets and collaborators and starts the display poll; once.
    void build_ui();
    // Queues the welcome message. Throws when a template holds a field of
    // its own or a lone brace, or the greeting fails; nothing is queued then.
    void show_welcome_message();
    // Puts a tagged text on the display queue; any thread.
    void append_output(const std::string& text, const std::string& tag = "system");
    // One step of the display poll (re-arms itself).
    void process_queue();
    // The interface text of `key` in the window's language.
    std::string _t(const std::string& key) const;

    void update_task_label_text(const std::string& text);
    void set_task_button_text(const std::string& text);
    // What the task button (click, or Return on it) does.
    void set_task_toggle(std::function<void()> toggle) { task_toggle_ = std::move(toggle); }

    // Opens a new command palette over the window and returns at once; the
    // palette deletes itself when closed.
    CommandPalette* open_commands_palette();

    void clear_messages();
    // Switches always-on-top; the window keeps its place and size.
    void toggle_always_on_top();
    bool topmost() const { return topmost_; }
    // Shrinks the window to a 400x90 band holding the button bar (without
    // Clear) and the input line, always on top; the next call brings back
    // every widget and the size and place the window had before.
    void toggle_minimal_mode();
    bool is_minimal_mode() const { return is_minimal_mode_; }
    // Size and place the window had when the band mode was switched on.
    QRect saved_geometry() const { return saved_geometry_; }
    // The settings menu (theme, command palette, close); returns at once.
    // The window is returned for the tests' eyes.
    QWidget* open_menu();
    // Opens the theme settings and returns once that window has closed.
    void open_settings();
    // The colour of text tagged `system`; the theme in force sets it.
    void set_system_color(const std::string& color);

    // Places a secondary top-level window centred over this one, transient
    // for it, topmost when this window is, application-modal, its plain
    // widgets in the theme in force; then shows it, raises it and gives it
    // the keyboard focus. Once it is destroyed, the focus returns to the
    // input line.
    void center_window(QWidget* window);
    // Gives a new window the colours of the theme in force (windows do not
    // take their parent's).
    void theme_window(QWidget* window);

    QtDialogs& dialogs() { return dialogs_; }
    core::DisplayQueue& message_queue() { return message_queue_; }
    bool animation_in_progress() const;

    bool ready_to_show = false;

    // Built by build_ui.
    const std::string& lang() const { return lang_; }
    const core::Json& ui_texts() const { return ui_texts_; }
    const std::vector<std::string>& welcome_messages() const { return welcome_messages_; }
    const std::string& datetime_format() const { return datetime_format_; }
    // The table the window was built with.
    const ThemeColors& colors() const { return colors_; }
    // The table of the theme in force; secondary windows read it when they open.
    const ThemeColors& current_colors() const;
    GUIConfig* config_manager() const { return config_manager_.get(); }
    std::vector<std::string>& commands_list() { return commands_list_; }
    OutputPane* output_area() const { return output_area_; }
    AutocompleteEntry* input_entry() const { return input_entry_; }
    QPushButton* send_button() const { return send_button_; }
    QPushButton* toggle_button() const { return toggle_button_; }
    QPushButton* clear_button() const { return clear_button_; }
    QPushButton* menu_button() const { return menu_button_; }
    QPushButton* minimal_button() const { return minimal_button_; }
    QGroupBox* task_frame() const { return task_frame_; }
    QLabel* task_label() const { return task_label_; }
    QPushButton* task_button() const { return task_button_; }
    CommandHandler* command_handler() const { return command_handler_.get(); }
    TaskManagerGUI* task_manager() const { return task_manager_.get(); }
    QtTaskDialogs& task_dialogs() { return task_dialogs_; }
    monitors::WebDataFetcherGUI* web_data_fetcher() const { return web_data_fetcher_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The steps of build_ui, in its order.
    void apply_initial_theme();
    void load_texts(const std::filesystem::path& base);
    void set_icon(const std::filesystem::path& base);
    QWidget* build_button_bar();
    QWidget* build_output_pane();
    QWidget* build_input_frame();
    QWidget* build_task_frame(const std::filesystem::path& base);
    std::unique_ptr<TaskManagerGUI> make_task_manager(const std::filesystem::path& base);
    void start_monitors();

    // A button of the window: theme colours, a caption that wraps rather
    // than clips, reached by Tab but not focused by a click.
    QPushButton* make_button(QWidget* parent, const std::string& caption);
    void send_from_input();
    void recall(const std::string& direction);
    void stop_monitors();
    void set_topmost(bool topmost);

    Services services_;
    std::unique_ptr<QtTimers> owned_timers_;
    Timers* timers_ = nullptr;
    QtDialogs dialogs_;
    QtTaskDialogs task_dialogs_;
    bool topmost_ = true;
    bool built_ = false;
    bool is_minimal_mode_ = false;
    QRect saved_geometry_;

    std::string lang_;
    core::Json ui_texts_;
    std::vector<std::string> welcome_messages_;
    std::string datetime_format_;
    std::unique_ptr<GUIConfig> config_manager_;
    ThemeColors colors_;
    std::vector<std::string> commands_list_;

    core::DisplayQueue message_queue_;
    std::unique_ptr<DisplayTyper> typer_;
    std::unique_ptr<CommandHandler> command_handler_;
    std::unique_ptr<TaskManagerGUI> task_manager_;
    std::unique_ptr<monitors::WebDataFetcherGUI> web_data_fetcher_;
    std::function<void()> task_toggle_;
    // A close that came while the task panel waited for a lock, asked again.
    std::optional<Timers::Id> close_retry_;

    QGridLayout* bar_layout_ = nullptr;
    QWidget* pane_holder_ = nullptr;
    QWidget* task_holder_ = nullptr;
    QPushButton* toggle_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QPushButton* menu_button_ = nullptr;
    QPushButton* minimal_button_ = nullptr;
    OutputPane* output_area_ = nullptr;
    AutocompleteEntry* input_entry_ = nullptr;
    QPushButton* send_button_ = nullptr;
    QGroupBox* task_frame_ = nullptr;
    QLabel* task_label_ = nullptr;
    QPushButton* task_button_ = nullptr;
};

} // namespace gui
