// A stand-alone run of the main window with canned replies, for looking at
// it (and taking its picture) without the rest of the program.
#include "app/program.h"
#include "app/startup.h"
#include "app/working_folder.h"
#include "commands/catalog.h"
#include "commands/command_tables.h"
#include "commands/commands.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/random.h"
#include "gui/gui_autocomplete.h"
#include "gui/gui_main.h"
#include "gui/login_dialog.h"
#include "gui/qt_dialogs.h"
#include "gui/splash_screen.h"
#include "gui/task_dialogs.h"
#include "operations/planned_tasks.h"
#include "responses/responses.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string canned_reply(const std::string& command)
{
    if (command == "help") {
        return "Here are a few things I can do:\n"
               "\xE2\x80\xA2 da <client> \xE2\x80\x94 open a client's folder\n"
               "\xE2\x80\xA2 web <site> \xE2\x80\x94 open a web site\n"
               "\xE2\x80\xA2 plan <task> \xE2\x80\x94 add a task to the to-do list\n"
               "\xE2\x80\xA2 brelvix \xE2\x80\x94 review an FEC file";
    }
    if (command == "web impots") {
        return "\xE2\x9C\x85 Done! impots.gouv.fr is open in your browser. "
               "\xF0\x9F\x9A\x80";
    }
    if (command.rfind("plan ", 0) == 0) {
        throw std::runtime_error("the to-do workbook is open in another program");
    }
    return "\xF0\x9F\xA4\x94 I did not recognise \"" + command + "\". Type help for a hint.";
}

// The window with the other windows given (palette, completion list,
// dialogs) drawn over it where they stand on the screen, in order; null
// entries are skipped.
QPixmap grab_with(QWidget& window, std::initializer_list<QWidget*> others)
{
    const QRect main_rect = window.geometry();
    QRect all = main_rect;
    for (QWidget* other : others) {
        if (other != nullptr) {
            all = all.united(other->geometry());
        }
    }
    QPixmap picture(all.size());
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.drawPixmap(main_rect.topLeft() - all.topLeft(), window.grab());
    for (QWidget* other : others) {
        if (other != nullptr) {
            painter.drawPixmap(other->geometry().topLeft() - all.topLeft(), other->grab());
        }
    }
    return picture;
}

// The window of a copy that holds the working folder, in the middle of the screen, and the box
// that refuses the folder to a second copy, as that copy shows it: pictured as the screen shows
// them, to see which one is above (with a window manager that keeps always-on-top windows up).
int show_refusal(gui::MainGUI& window, const std::string& screenshot)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.move(screen.center() - window.rect().center());
    const std::filesystem::path folder = std::filesystem::current_path();
    static std::optional<app::WorkingFolderClaim> first;
    first.emplace(folder);
    QTimer::singleShot(1000, [folder, screenshot] {
        QTimer::singleShot(1500, [screenshot] {
            const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(
                QString::fromStdString(screenshot), "PNG");
            std::cout << (saved ? "Saved " : "Could not save ") << screenshot << std::endl;
            QApplication::exit(saved ? 0 : 1);
        });
        const app::WorkingFolderClaim second(folder);
        gui::show_error_box(nullptr, app::kErrorTitle,
                            second.refusal().value_or("the second claim was not refused"));
    });
    return QApplication::exec();
}

// The splash alone, pictured part-way through its animation.
int show_splash(const core::Environment& environment, const std::string& screenshot)
{
    const core::SystemClock clock;
    gui::QtTimers timers;
    gui::SplashScreen::Services services;
    services.clock = &clock;
    services.environment = &environment;
    services.timers = &timers;
    gui::SplashScreen splash(std::move(services));
    QTimer::singleShot(700, [&splash, &screenshot] {
        if (screenshot.empty()) {
            return;
        }
        const bool saved = splash.grab().save(QString::fromStdString(screenshot), "PNG");
        std::cout << (saved ? "Saved " : "Could not save ") << screenshot << std::endl;
        QApplication::exit(saved ? 0 : 1);
    });
    splash.set_finished_handler([] { QApplication::exit(0); });
    return QApplication::exec();
}

// The sign-in window alone, with a password typed (shown masked), against
// an empty credentials record.
int show_login(const std::string& screenshot)
{
    core::SystemEnvironment environment;
    gui::LoginServices services;
    services.environment = &environment;
    gui::LoginDialog dialog(nullptr, core::Json::object(), 3, services);
    dialog.ent_pass()->setText(QStringLiteral("motdepasse"));
    if (screenshot.empty()) {
        dialog.exec();
        return 0;
    }
    dialog.show();
    QTimer::singleShot(500, [&dialog, &screenshot] {
        const bool saved = dialog.grab().save(QString::fromStdString(screenshot), "PNG");
        std::cout << (saved ? "Saved " : "Could not save ") << screenshot << std::endl;
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}

// The operations' dialog called `name`, shown over the window without
// waiting for an answer; null for any other name.
QWidget* open_dialog(gui::MainGUI& window, const QString& name)
{
    QWidget* dialog = nullptr;
    if (name == "priority") {
        dialog = window.dialogs().make_priority_dialog(operations::PRIORITY_TITLE,
                                                       operations::PRIORITY_PROMPT, 1, 3, 1);
    } else if (name == "fec") {
        dialog = window.dialogs().make_fec_dialog(commands::FEC_DIALOG_TITLE, core::program_dir(),
                                                  commands::FEC_DIALOG_FILTER);
    }
    if (dialog != nullptr) {
        dialog->adjustSize();
        dialog->move(window.geometry().center() - dialog->rect().center());
        dialog->show();
    }
    return dialog;
}

// Asks for more time, refuses the empty answer, and takes the picture of the
// window with the dialog and its error box; then ends the program.
void take_error_box_picture(gui::MainGUI& window, const std::string& screenshot)
{
    QTimer::singleShot(300, [&window, screenshot] {
        auto* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) {
            QApplication::exit(1);
            return;
        }
        QTimer::singleShot(300, [&window, dialog, screenshot] {
            QWidget* box = QApplication::activeModalWidget();
            const bool saved =
                box != nullptr && box != dialog &&
                grab_with(window, {dialog, box}).save(QString::fromStdString(screenshot), "PNG");
            std::cout << (saved ? "Saved " : "Could not save ") << screenshot << std::endl;
            QApplication::exit(saved ? 0 : 1);
        });
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog->findChild<QLineEdit*>(), &enter);
    });
    window.task_dialogs().ask_more_time();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    std::string screenshot;
    std::string lang = "en";
    const QStringList args = QApplication::arguments();
    const bool light = args.contains(QStringLiteral("--light"));
    const bool band = args.contains(QStringLiteral("--band"));
    int width = 400;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--screenshot") {
            screenshot = args[i + 1].toStdString();
        } else if (args[i] == "--lang") {
            lang = args[i + 1].toStdString();
        } else if (args[i] == "--width") {
            width = std::max(300, args[i + 1].toInt());
        }
    }
    // Takes the picture with the command palette open.
    const bool with_palette = args.contains(QStringLiteral("--palette"));
    // Takes the picture with the completion list open under the input line.
    const bool with_completion = args.contains(QStringLiteral("--completion"));
    // Takes the picture with one of the operations' dialogs open: the to-do
    // priority ("priority"), the FEC file picker ("fec"), or the task
    // panel's error box over its more-time dialog ("error").
    QString dialog_name;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--dialog") {
            dialog_name = args[i + 1];
        }
    }

    if (args.contains(QStringLiteral("--login"))) {
        return show_login(screenshot);
    }

    core::SystemClock clock;
    core::SystemRandom random;
    core::SystemEnvironment environment;
    environment.set("KA_LANG", lang);
    if (args.contains(QStringLiteral("--splash"))) {
        return show_splash(environment, screenshot);
    }
    const responses::Responses replies(core::program_dir() / "json", clock, random, environment);

    gui::MainGUI::Services services;
    services.clock = &clock;
    services.random = &random;
    services.environment = &environment;
    services.get_greeting = [&replies] { return replies.get_greeting(); };
    services.process_command = canned_reply;
    services.get_commands_catalog = [] {
        return app::palette_catalog(
            commands::make_commands_catalog(commands::build_command_maps()));
    };
    gui::MainGUI window(std::move(services));
    window.build_ui();
    if (light) {
        window.config_manager()->set_theme("light");
        window.config_manager()->apply_theme();
    }
    window.resize(width, 600);
    window.show();
    window.ready_to_show = true;
    try {
        window.show_welcome_message();
    } catch (const std::exception& error) {
        core::logging::error(std::string("Welcome message failed: ") + error.what());
    }

    if (args.contains(QStringLiteral("--refusal"))) {
        return show_refusal(window, screenshot);
    }

    // A few commands, each sent once the pane has caught up, then the
    // monitors' kind of lines.
    const std::vector<std::string> script = {"help", "web impots", "plan rapport mensuel"};
    std::size_t next = 0;
    bool alerts_sent = false;
    int idle_polls = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!window.message_queue().empty() || window.animation_in_progress()) {
            idle_polls = 0;
            return;
        }
        if (++idle_polls < 3) {
            return;
        }
        idle_polls = 0;
        if (next < script.size()) {
            window.input_entry()->setText(QString::fromStdString(script[next++]));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(window.input_entry(), &enter);
        } else if (!alerts_sent) {
            alerts_sent = true;
            window.append_output("\xF0\x9F\x93\x88 ADA increased by 0.62% in 1 min: 0.4521 USDT\n",
                                 "alert_up");
            window.append_output("\xF0\x9F\x93\x89 BTC decreased by 0.71% in 5 min: 97,180 USDT\n",
                                 "alert_down");
        } else if (band && !window.is_minimal_mode()) {
            window.toggle_minimal_mode();
        } else if (!screenshot.empty()) {
            QWidget* list = nullptr;
            if (with_completion) {
                // As typed into an empty line: the list opens on the key's release.
                window.input_entry()->clear();
                window.input_entry()->setFocus();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_H, Qt::NoModifier,
                                  QStringLiteral("h"));
                QApplication::sendEvent(window.input_entry(), &press);
                QApplication::sendEvent(window.input_entry(), &release);
                list = window.input_entry()->listbox();
            } else {
                window.input_entry()->setText(QStringLiteral("da dup"));
            }
            QWidget* palette = with_palette ? window.open_commands_palette() : nullptr;
            if (dialog_name == "error") {
                driver.stop(); // the dialogs wait in nested event loops
                take_error_box_picture(window, screenshot);
                return;
            }
            QWidget* dialog = open_dialog(window, dialog_name);
            QApplication::processEvents();
            const bool saved = grab_with(window, {palette, list, dialog})
                                   .save(QString::fromStdString(screenshot), "PNG");
            std::cout << (saved ? "Saved " : "Could not save ") << screenshot << std::endl;
            QApplication::exit(saved ? 0 : 1);
        }
    });
    driver.start(100);
    return QApplication::exec();
}
