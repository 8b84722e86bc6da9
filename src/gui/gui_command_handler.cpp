/*
 * Turns a typed line into display-queue messages: an echo tagged "user", then either the
 * interpreter's reply tagged "system" or an error line tagged "alert_down". Each non-blank command
 * enters the history before it runs, so failed ones can be recalled too. Sending and browsing
 * share one history index, which every send moves past the newest entry. Search results also open
 * a list window.
 */
#include "gui/gui_command_handler.h"

#include "core/logging.h"
#include "core/py_format.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

namespace gui {

CommandHandler::CommandHandler(core::DisplayQueue& message_queue, QLineEdit* input_entry,
                               CommandProcessor process_command, std::string failure_template)
    : message_queue_(message_queue), input_entry_(input_entry),
      process_command_(std::move(process_command)), failure_template_(std::move(failure_template))
{
    if (input_entry != nullptr) {
        results_parent_ = input_entry->parentWidget();
    }
}

void CommandHandler::append_output(const std::string& text, const std::string& tag)
{
    message_queue_.push(core::DisplayMessage::text_with_tag(text, tag));
}

std::string CommandHandler::failure_line(const std::string& cause) const
{
    // A template that cannot be formatted must not hide the failure, so the cause is then appended
    // to the raw template.
    try {
        return core::py_format(failure_template_, {{"error", cause}}) + "\n\n";
    } catch (const std::exception&) {
        return failure_template_ + " " + cause + "\n\n";
    }
}

void CommandHandler::send_command(const std::string& command)
{
    // An empty command passes this test too. The unsigned char parameter matters because isspace
    // is undefined for negative values, which UTF-8 bytes can give as plain char.
    if (std::all_of(command.begin(), command.end(),
                    [](unsigned char c) { return std::isspace(c) != 0; })) {
        return;
    }
    append_output(">> " + command + "\n", "user");
    history_.push_back(command);
    // One past the newest entry: after three sends the index is 3, so the first "up" gives 2, the
    // last command sent.
    history_index_ = static_cast<long>(history_.size());

    std::string result;
    try {
        // Thrown inside the try, so a missing interpreter is logged and shown like any failing
        // command.
        if (!process_command_) {
            throw std::runtime_error("no command interpreter");
        }
        result = process_command_(command);
    } catch (const std::exception& error) {
        // Without a line of its own the failure would look like a hang.
        core::logging::error("Command '" + command + "' failed: " + error.what());
        append_output(failure_line(error.what()), "alert_down");
        return;
    } catch (...) {
        core::logging::error("Command '" + command + "' failed with an unknown error");
        append_output(failure_line("unknown error"), "alert_down");
        return;
    }
    handle_result(result);
    // Reached only on success, since both handlers return earlier. The QPointer is null if the
    // line was destroyed while the command ran.
    if (input_entry_) {
        input_entry_->clear();
    }
}

void CommandHandler::handle_result(const std::string& result)
{
    append_output(result + "\n\n", "system");
}

void CommandHandler::handle_result(const SearchResults& result)
{
    show_search_results(result.message, result.results);
    append_output(result.message + "\n", "system");
}

std::string CommandHandler::navigate_history(const std::string& direction)
{
    if (history_.empty()) {
        return "";
    }
    const long last = static_cast<long>(history_.size()) - 1;
    if (direction == "up") {
        history_index_ = std::max(0L, history_index_ - 1);
    } else if (direction == "down") {
        // Stops at the newest entry: with three commands, "down" at index 2 stays at 2 and returns
        // the same text again.
        history_index_ = std::min(last, history_index_ + 1);
    }
    // Only a stray direction before any send could leave the index outside.
    history_index_ = std::clamp(history_index_, 0L, last);
    return history_[static_cast<std::size_t>(history_index_)];
}

QWidget* CommandHandler::show_search_results(const std::string& message,
                                             const std::vector<std::string>& results)
{
    auto* window = new QWidget(results_parent_, Qt::Window);
    // The returned pointer is valid only until the window closes.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromUtf8("R\xC3\xA9sultats de recherche"));
    window->resize(500, 300);
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(window);
    // Markup in the message is shown as typed, not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(message));
    layout->addWidget(label);
    auto* list = new QListWidget(window);
    for (const auto& row : results) {
        list->addItem(QString::fromStdString(row));
    }
    layout->addWidget(list, 1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), window);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    window->show();
    return window;
}

} // namespace gui
