#pragma once

#include "core/display_queue.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace gui {

// Runs one typed line and answers with one display text; may throw when the
// command's own handling fails.
using CommandProcessor = std::function<std::string(const std::string& user_input)>;

// A result shown in a list window rather than as text.
struct SearchResults {
    std::string message;
    std::vector<std::string> results;
};

// Carries a typed command to the command interpreter and its reply to the
// display queue, and keeps the history that Up and Down browse. Everything
// it shows goes through the queue; it writes into no widget but the input
// line (emptied after a command).
class CommandHandler {
public:
    // `failure_template` is the line shown when a command fails, with the
    // field {error} for the cause.
    CommandHandler(core::DisplayQueue& message_queue, QLineEdit* input_entry,
                   CommandProcessor process_command, std::string failure_template);

    // Echoes the command, runs it and queues its reply; a blank command does
    // nothing. A failing command shows an error line and keeps its text in
    // the input line.
    void send_command(const std::string& command);
    void handle_result(const std::string& result);
    void handle_result(const SearchResults& result);
    void append_output(const std::string& text, const std::string& tag);
    // "up" towards older commands, "down" towards newer ones; the command at
    // the new position, or "" with an empty history.
    std::string navigate_history(const std::string& direction);
    // A non-modal window listing the results under the message.
    QWidget* show_search_results(const std::string& message,
                                 const std::vector<std::string>& results);

    const std::vector<std::string>& history() const { return history_; }
    long history_index() const { return history_index_; }

private:
    std::string failure_line(const std::string& cause) const;

    core::DisplayQueue& message_queue_;
    QPointer<QLineEdit> input_entry_;
    QWidget* results_parent_ = nullptr;
    CommandProcessor process_command_;
    std::string failure_template_;
    std::vector<std::string> history_;
    long history_index_ = -1;
};

} // namespace gui
