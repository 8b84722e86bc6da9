#include "gui/gui_main.h"

#include "core/clock.h"
#include "core/environment.h"
#include "core/guarded.h"
#include "core/logging.h"
#include "core/random.h"
#include "gui/caption_button.h"
#include "gui/display_typer.h"
#include "gui/output_pane.h"
#include "gui/qt_text.h"
#include "gui/ui_texts.h"
#include "gui/widget_style.h"
#include "monitors/web_data_fetcher.h"
#include "update_formula/todo_sheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace gui {

namespace {

// A caption never carries a keyboard mnemonic: every "&" is shown as typed.
QString caption(const std::string& text)
{
    return qs(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Room left and right of a caption on the window's buttons.
constexpr int kButtonPaddingX = 3;

// Slots and key handlers report what they throw instead of letting it cross
// Qt's event loop.
} // namespace

MainGUI::MainGUI(Services services)
    : QWidget(nullptr), services_(std::move(services)),
      dialogs_(this, [this](QWidget* dialog) { theme_window(dialog); }),
      task_dialogs_(
          this, [this](QWidget* dialog) { center_window(dialog); },
          [this](QWidget* box) { theme_window(box); })
{
    if (services_.timers == nullptr) {
        owned_timers_ = std::make_unique<QtTimers>();
        timers_ = owned_timers_.get();
    } else {
        timers_ = services_.timers;
    }
    if (QApplication::style() != nullptr &&
        QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    setVisible(false);
    setWindowTitle(QString::fromLatin1(kTitle));
    resize(400, 600);
    setMinimumSize(300, 400);
    // Always on top from the start; the flag is ours, since window managers
    // do not report it back.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    topmost_ = true;
}

MainGUI::~MainGUI()
{
    // Before the timers it armed go.
    if (close_retry_) {
        timers_->cancel(*close_retry_);
    }
    task_manager_.reset();
    typer_.reset();
    web_data_fetcher_.reset();
    // The input line arms its focus check on the window's timers when it
    // loses the focus, as it may while the window closes: it goes first.
    delete input_entry_;
    input_entry_ = nullptr;
}

std::string MainGUI::_t(const std::string& key) const
{
    return lookup_text(ui_texts_, lang_, key);
}

QPushButton* MainGUI::make_button(QWidget* parent, const std::string& text)
{
    auto* button = new CaptionButton(caption(text), parent);
    set_button_colours(button, colors_.button_bg, colors_.button_fg);
    // Little room beside the caption: the bar's four captions then fit the
    // default width on one line in English and the minimum width on a few.
    set_button_horizontal_padding(button, kButtonPaddingX);
    // Reached with Tab, never by a click: a click leaves the focus (and the
    // typing) where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void MainGUI::build_ui()
{
    if (built_) {
        throw std::logic_error("MainGUI::build_ui runs once");
    }
    built_ = true;
    const std::filesystem::path base = std::filesystem::absolute(
        services_.working_dir.empty() ? std::filesystem::current_path() : services_.working_dir);

    // One column; the output pane's row takes all extra height.
    auto* root = new QGridLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->setRowStretch(1, 1);
    root->setColumnStretch(0, 1);

    // The order matters: each step finds what it needs already built.
    apply_initial_theme();
    load_texts(base);
    set_icon(base);
    root->addWidget(build_button_bar(), 0, 0);
    root->addWidget(build_output_pane(), 1, 0);
    root->addWidget(build_input_frame(), 2, 0);
    root->addWidget(build_task_frame(base), 3, 0);
    typer_ = std::make_unique<DisplayTyper>(message_queue_, *output_area_, *timers_);
    start_monitors();

    // Typing goes to the command line from the first key; the window gives
    // it the focus when it is shown.
    input_entry_->setFocus(Qt::OtherFocusReason);
    process_queue();
}

void MainGUI::apply_initial_theme()
{
    // Applied once before any widget exists; the widgets below take the same
    // table. The pane's `system` text is drawn in the theme's text colour,
    // so that it stays readable when the theme changes.
    config_manager_ = std::make_unique<GUIConfig>(this, "dark");
    config_manager_->set_on_theme_applied(
        [this](const ThemeColors& applied) { set_system_color(applied.fg); });
    config_manager_->apply_theme();
    colors_ = config_manager_->get_current_colors();
}

void MainGUI::load_texts(const std::filesystem::path& base)
{
    lang_ = interface_language(*services_.environment);
    ui_texts_ = load_ui_texts(base);
    WelcomeData welcome = load_welcome_messages(base, lang_);
    welcome_messages_ = std::move(welcome.messages);
    datetime_format_ = std::move(welcome.datetime_format);
}

void MainGUI::set_icon(const std::filesystem::path& base)
{
    // A missing or unusable icon leaves the default one, silently.
    const QIcon icon(QString::fromStdString((base / "img" / "icone_agent.ico").string()));
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
}

QWidget* MainGUI::build_button_bar()
{
    auto* top_frame = new QWidget(this);
    set_background(top_frame, colors_.bg);
    auto* bar = new QGridLayout(top_frame);
    bar_layout_ = bar;
    bar->setContentsMargins(10, 10, 10, 0);
    bar->setHorizontalSpacing(0);
    // The columns share out what their captions leave of the width equally
    // (the buttons grow alike), so that each caption keeps its one line
    // while there is room; narrower, captions break between words.
    toggle_button_ = make_button(top_frame, _t("toggle_lock_off"));
    clear_button_ = make_button(top_frame, _t("clear_button"));
    menu_button_ = make_button(top_frame, _t("menu_button"));
    minimal_button_ = make_button(top_frame, _t("minimal_button_reduced"));
    // Each button carries its own side spacing, so the lock button stands
    // ten pixels from its neighbour and the others five; a hidden button
    // takes its spacing with it.
    auto place = [bar](QPushButton* button, int column, int left, int right) {
        auto* cell = new QHBoxLayout;
        cell->setContentsMargins(left, 0, right, 0);
        cell->setSpacing(0);
        cell->addWidget(button);
        bar->addLayout(cell, 0, column);
    };
    place(toggle_button_, 0, 0, 5);
    place(clear_button_, 1, 5, 0);
    place(menu_button_, 2, 5, 0);
    place(minimal_button_, 3, 5, 0);
    connect(toggle_button_, &QPushButton::clicked, this,
            [this] { core::run_guarded("Lock button", [this] { toggle_always_on_top(); }); });
    connect(clear_button_, &QPushButton::clicked, this,
            [this] { core::run_guarded("Clear button", [this] { clear_messages(); }); });
    connect(menu_button_, &QPushButton::clicked, this,
            [this] { core::run_guarded("Menu button", [this] { open_menu(); }); });
    connect(minimal_button_, &QPushButton::clicked, this,
            [this] { core::run_guarded("Band button", [this] { toggle_minimal_mode(); }); });
    return top_frame;
}

QWidget* MainGUI::build_output_pane()
{
    auto* pane_holder = new QWidget(this);
    pane_holder_ = pane_holder;
    set_background(pane_holder, colors_.bg);
    auto* pane_layout = new QVBoxLayout(pane_holder);
    pane_layout->setContentsMargins(10, 10, 10, 10);
    output_area_ = new OutputPane(pane_holder);
    output_area_->setFont(ui_font(10));
    set_colours(output_area_, colors_.bg, colors_.fg);
    output_area_->setFrameShape(QFrame::NoFrame);
    // The display tags; `system` follows the theme (see apply_initial_theme).
    output_area_->set_tag_color("user", QColor(QStringLiteral("#0056b3")));
    output_area_->set_tag_color("system", QColor(qs(colors_.fg)));
    output_area_->set_tag_color("alert_up", QColor(QStringLiteral("#008000")));
    output_area_->set_tag_color("alert_down", QColor(QStringLiteral("#ff0000")));
    pane_layout->addWidget(output_area_);
    return pane_holder;
}

QWidget* MainGUI::build_input_frame()
{
    auto* input_frame = new QWidget(this);
    set_background(input_frame, colors_.bg);
    auto* input_layout = new QHBoxLayout(input_frame);
    input_layout->setContentsMargins(10, 5, 10, 5);
    input_layout->setSpacing(5);
    // The input line reads the window's own list, not a copy.
    commands_list_ = {"hello", "help", "file", "folder", "launch", "py"};
    input_entry_ = new AutocompleteEntry(input_frame, commands_list_, *timers_);
    input_entry_->setFont(ui_font(10));
    set_colours(input_entry_, colors_.entry_bg, colors_.fg);
    input_layout->addWidget(input_entry_, 1);
    command_handler_ = std::make_unique<CommandHandler>(
        message_queue_, input_entry_, services_.process_command, _t("command_failed"));
    // These keys send and browse the history in place of the completion
    // list's own handling of them.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        input_entry_->bind_key(key, [this] { send_from_input(); });
    }
    input_entry_->bind_key(Qt::Key_Up, [this] { recall("up"); });
    input_entry_->bind_key(Qt::Key_Down, [this] { recall("down"); });
    send_button_ = make_button(input_frame, _t("send_button"));
    set_button_active_background(send_button_, "#45a049");
    input_layout->addWidget(send_button_);
    connect(send_button_, &QPushButton::clicked, this, [this] { send_from_input(); });
    return input_frame;
}

QWidget* MainGUI::build_task_frame(const std::filesystem::path& base)
{
    auto* task_holder = new QWidget(this);
    task_holder_ = task_holder;
    set_background(task_holder, colors_.bg);
    auto* task_holder_layout = new QVBoxLayout(task_holder);
    task_holder_layout->setContentsMargins(10, 5, 10, 5);
    task_frame_ = new QGroupBox(caption(_t("task_frame_title")), task_holder);
    set_colours(task_frame_, colors_.bg, colors_.fg);
    auto* task_layout = new QVBoxLayout(task_frame_);
    task_label_ = new QLabel(task_frame_);
    task_label_->setTextFormat(Qt::PlainText);
    task_label_->setText(qs(_t("task_label_no_active")));
    task_label_->setAlignment(Qt::AlignCenter);
    set_colours(task_label_, colors_.bg, colors_.fg);
    task_layout->addWidget(task_label_);

    // The panel exists before its button: its construction sets no caption.
    task_manager_ = make_task_manager(base);
    task_toggle_ = [this] { task_manager_->toggle_task(); };

    task_button_ = make_button(task_frame_, _t("task_button_start"));
    task_layout->addWidget(task_button_, 0, Qt::AlignHCenter);
    task_button_->installEventFilter(this);
    connect(task_button_, &QPushButton::clicked, this, [this] {
        core::run_guarded("Task button", [this] {
            if (task_toggle_) {
                task_toggle_();
            }
        });
    });
    task_holder_layout->addWidget(task_frame_);
    return task_holder;
}

std::unique_ptr<TaskManagerGUI> MainGUI::make_task_manager(const std::filesystem::path& base)
{
    TaskManagerGUI::Services panel_services;
    panel_services.timers = timers_;
    panel_services.clock = services_.clock;
    panel_services.random = services_.random;
    panel_services.dialogs =
        services_.task_dialogs != nullptr ? services_.task_dialogs : &task_dialogs_;
    panel_services.save_and_process_excel = services_.save_time_log_row;
    panel_services.excel_file_path = services_.time_log_workbook.empty()
                                         ? base / update_formula::TODO_SHEET.workbook
                                         : services_.time_log_workbook;
    return std::make_unique<TaskManagerGUI>(
        input_entry_,
        [this](const std::string& text, const std::string& tag) { append_output(text, tag); },
        [this](const std::string& text) { update_task_label_text(text); },
        [this](const std::string& text) { set_task_button_text(text); }, std::move(panel_services));
}

void MainGUI::start_monitors()
{
    // The monitors' only way into the window is the display queue.
    if (services_.make_web_data_fetcher) {
        web_data_fetcher_ = services_.make_web_data_fetcher(
            [this](const core::DisplayMessage& content) { message_queue_.push(content); });
        if (web_data_fetcher_) {
            web_data_fetcher_->start();
        }
    }
}

void MainGUI::show_welcome_message()
{
    const std::string message_template = welcome_messages_.empty()
                                             ? std::string("Hello {user}!")
                                             : services_.random->choice(welcome_messages_);
    const std::string greeting = services_.get_greeting ? services_.get_greeting() : "";
    append_output(
        compose_welcome(message_template, greeting, datetime_format_, services_.clock->now()),
        "system");
}

void MainGUI::append_output(const std::string& text, const std::string& tag)
{
    message_queue_.push(core::DisplayMessage::text_with_tag(text, tag));
}

void MainGUI::process_queue()
{
    if (typer_) {
        typer_->process_queue();
    }
}

bool MainGUI::animation_in_progress() const
{
    return typer_ && typer_->animation_in_progress();
}

void MainGUI::update_task_label_text(const std::string& text)
{
    if (task_label_ != nullptr) {
        task_label_->setText(qs(text));
    }
}

void MainGUI::set_task_button_text(const std::string& text)
{
    if (task_button_ != nullptr) {
        task_button_->setText(caption(text));
    }
}

void MainGUI::clear_messages()
{
    if (output_area_ != nullptr) {
        output_area_->clear_text();
    }
}

const ThemeColors& MainGUI::current_colors() const
{
    return config_manager_ ? config_manager_->get_current_colors() : colors_;
}

void MainGUI::set_topmost(bool topmost)
{
    topmost_ = topmost;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost) {
        return;
    }
    // Qt recreates the native window when the flag changes, which hides it
    // and may lose its place.
    const bool was_visible = isVisible();
    const QRect kept = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (was_visible) {
        setGeometry(kept);
        show();
    }
}

void MainGUI::toggle_always_on_top()
{
    set_topmost(!topmost_);
    if (topmost_) {
        toggle_button_->setText(caption(_t("toggle_lock_on")));
        append_output(_t("lock_on_msg"), "system");
    } else {
        toggle_button_->setText(caption(_t("toggle_lock_off")));
        append_output(_t("lock_off_msg"), "system");
    }
}

void MainGUI::toggle_minimal_mode()
{
    is_minimal_mode_ = !is_minimal_mode_;
    const bool french = lang_ == "fr";
    QPushButton* kept_buttons[] = {toggle_button_, menu_button_, minimal_button_};
    if (is_minimal_mode_) {
        saved_geometry_ = geometry();
        pane_holder_->hide();
        task_holder_->hide();
        clear_button_->hide();
        // An emptied cell still counts its own spacing.
        bar_layout_->itemAtPosition(0, 1)->layout()->setContentsMargins(0, 0, 0, 0);
        setMinimumSize(200, 80);
        // The three buttons left share the width equally, whatever their
        // captions; the clear button's column takes no room.
        for (int column = 0; column < 4; ++column) {
            bar_layout_->setColumnStretch(column, column == 1 ? 0 : 1);
            bar_layout_->setColumnMinimumWidth(column, 0);
        }
        for (QPushButton* button : kept_buttons) {
            button->setSizePolicy(QSizePolicy::Ignored, button->sizePolicy().verticalPolicy());
        }
        layout()->activate();
        setGeometry(QRect(geometry().topLeft(), QSize(400, 90)));
        set_topmost(true);
        minimal_button_->setText(QString::fromUtf8("\xF0\x9F\xA7\xA9 Mode complet"));
        append_output(french ? "Mode minimal activ\xC3\xA9 (bandeau compact).\n"
                             : "Minimal band mode enabled.\n",
                      "system");
    } else {
        pane_holder_->show();
        task_holder_->show();
        bar_layout_->itemAtPosition(0, 1)->layout()->setContentsMargins(5, 0, 0, 0);
        clear_button_->show();
        for (int column = 0; column < 4; ++column) {
            bar_layout_->setColumnStretch(column, 0);
            bar_layout_->setColumnMinimumWidth(column, 0);
        }
        for (QPushButton* button : kept_buttons) {
            button->setSizePolicy(QSizePolicy::Preferred, button->sizePolicy().verticalPolicy());
        }
        setMinimumSize(300, 400);
        setGeometry(saved_geometry_);
        minimal_button_->setText(QString::fromUtf8("\xF0\x9F\xA7\xA9 Mode r\xC3\xA9"
                                                   "duit"));
        append_output(french ? "Mode complet restaur\xC3\xA9.\n" : "Full interface restored.\n",
                      "system");
    }
}

QWidget* MainGUI::open_menu()
{
    const ThemeColors& colors = current_colors();
    auto* menu = new QWidget(this, Qt::Window);
    menu->setObjectName(QStringLiteral("menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setWindowTitle(qs(_t("menu_window_title")));
    set_background(menu, colors.bg);

    auto* layout = new QVBoxLayout(menu);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QLabel(menu);
    title->setTextFormat(Qt::PlainText);
    title->setText(qs(_t("menu_title")));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(ui_font(11, true));
    set_colours(title, colors.bg, colors.fg);
    layout->addSpacing(10);
    layout->addWidget(title);
    layout->addSpacing(5);

    auto add_button = [&](const char* key, bool stretched, int spacing) {
        auto* button = new QPushButton(caption(_t(key)), menu);
        button->setObjectName(QString::fromLatin1(key));
        set_button_colours(button, colors.button_bg, colors.button_fg);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(stretched ? 20 : 0, 0, stretched ? 20 : 0, 0);
        row->addWidget(button, stretched ? 1 : 0, stretched ? Qt::Alignment() : Qt::AlignHCenter);
        layout->addSpacing(spacing);
        layout->addLayout(row);
        layout->addSpacing(spacing);
        return button;
    };
    QPushButton* theme = add_button("menu_theme_button", true, 5);
    QPushButton* commands = add_button("menu_commands_button", true, 5);
    QPushButton* close = add_button("menu_close_button", false, 10);

    // Each entry closes the menu (its grab goes with it) before the next
    // window opens; the menu itself is deleted once back in the event loop.
    connect(theme, &QPushButton::clicked, this, [this, menu] {
        menu->close();
        core::run_guarded("Theme settings", [this] { open_settings(); });
    });
    connect(commands, &QPushButton::clicked, this, [this, menu] {
        menu->close();
        core::run_guarded("Command palette", [this] { open_commands_palette(); });
    });
    connect(close, &QPushButton::clicked, menu, &QWidget::close);

    fit_title(menu);
    // Placed once built, so that it is centred by its real size.
    center_window(menu);
    return menu;
}

void MainGUI::open_settings()
{
    QWidget* window = config_manager_->open_theme_settings();
    if (window == nullptr) {
        std::cout << "Debug: GUIConfig.open_theme_settings did not return a window." << std::endl;
        return;
    }
    if (!window->isWindow()) {
        std::cout << "Warning: GUIConfig.open_theme_settings returned unexpected type: "
                  << window->metaObject()->className() << std::endl;
        return;
    }
    center_window(window);
    QPointer<QWidget> watched(window);
    QEventLoop loop;
    connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!watched.isNull()) {
        loop.exec();
    }
}

void MainGUI::theme_window(QWidget* window)
{
    set_theme_window(window, current_colors());
}

void MainGUI::center_window(QWidget* window)
{
    window->ensurePolished();
    if (window->layout() != nullptr) {
        window->layout()->activate();
    }
    window->adjustSize();
    int width = window->width();
    int height = window->height();
    if (width <= 1 || height <= 1) {
        std::cout << "Warning: Could not get accurate size for window "
                  << window->objectName().toStdString() << ". Centering might be approximate."
                  << std::endl;
        width = std::max(width, 200);
        height = std::max(height, 100);
    }
    const QRect main = geometry();
    const int x = main.x() + main.width() / 2 - width / 2;
    const int y = main.y() + main.height() / 2 - height / 2;
    window->setParent(this, window->windowFlags() | Qt::Window);
    // Its plain widgets and scroll bars in the theme in force as well.
    theme_window(window);
    // Whatever the window was, typing goes back to the command line after it
    // (the line first of all the window's widgets goes at the close).
    if (input_entry_ != nullptr) {
        connect(window, &QObject::destroyed, input_entry_,
                [entry = input_entry_] { entry->setFocus(Qt::OtherFocusReason); });
    }
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost_);
    window->setWindowModality(Qt::ApplicationModal);
    window->move(x, y);
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
}

CommandPalette* MainGUI::open_commands_palette()
{
    const ThemeColors colors = current_colors();
    const CommandsCatalog catalog =
        services_.get_commands_catalog ? services_.get_commands_catalog() : CommandsCatalog{};
    auto* palette = new CommandPalette(catalog, colors, input_entry_);
    // Placed once its rows are in, so that it is centred by its real size.
    center_window(palette);
    palette->search_entry()->setFocus(Qt::OtherFocusReason);
    return palette;
}

void MainGUI::set_system_color(const std::string& color)
{
    if (output_area_ != nullptr) {
        output_area_->set_tag_color("system", QColor(qs(color)));
    }
}

void MainGUI::send_from_input()
{
    core::run_guarded("Sending a command", [this] {
        command_handler_->send_command(input_entry_->text().trimmed().toStdString());
    });
}

void MainGUI::recall(const std::string& direction)
{
    core::run_guarded("History", [this, &direction] {
        const std::string command = command_handler_->navigate_history(direction);
        input_entry_->clear();
        input_entry_->insert(qs(command));
    });
}

bool MainGUI::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == task_button_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            core::run_guarded("Task button", [this] {
                if (task_toggle_) {
                    task_toggle_();
                }
            });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainGUI::stop_monitors()
{
    if (web_data_fetcher_ && !web_data_fetcher_->stop(services_.monitor_stop_bound)) {
        core::logging::warning("The monitor threads did not stop in time");
    }
}

void MainGUI::closeEvent(QCloseEvent* event)
{
    if (task_manager_ && task_manager_->busy()) {
        // The panel waits for a lock in an event loop that runs beneath this
        // event: the window may not go from under it, and closes once it is over.
        event->ignore();
        if (!close_retry_) {
            close_retry_ = timers_->after(kCloseRetry, [this] {
                close_retry_.reset();
                close();
            });
        }
        return;
    }
    // Ended tasks not yet in the workbook are written before the process ends;
    // the user may choose to stay when some would be lost.
    bool close = true;
    core::run_guarded("Saving the time log", [this, &close] {
        if (task_manager_) {
            close = task_manager_->save_before_close();
        }
    });
    if (!close) {
        event->ignore();
        return;
    }
    core::run_guarded("Stopping the monitors", [this] { stop_monitors(); });
    if (typer_) {
        typer_->stop();
    }
    event->accept();
}

} // namespace gui
