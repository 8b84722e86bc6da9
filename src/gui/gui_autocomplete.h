#pragma once

#include "gui/timers.h"

#include <QLineEdit>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QListWidget;

namespace gui {

// The input line: a line edit that offers, in a small list just under it,
// the suggestion words beginning with the whole typed text. Tab or a click
// on a row takes a word. The list is a top-level window of its own that
// never takes the keyboard focus, so typing goes on in the line while it
// shows; it is rebuilt on every key release and hidden 100 ms after the
// line loses the focus.
class AutocompleteEntry : public QLineEdit {
public:
    // `suggestions` is the caller's list itself, read at every key release;
    // it must outlive the entry. `timers` carries the focus check.
    AutocompleteEntry(QWidget* parent, const std::vector<std::string>& suggestions, Timers& timers);

    // Makes `handler` the whole handling of a key press (Up, Down, Return,
    // Enter ...), in place of the entry's own. The release still updates
    // the list.
    void bind_key(Qt::Key key, std::function<void()> handler);

    // Recomputes the matches for the current text and shows, rebuilds or
    // hides the list.
    void on_keyrelease();
    // Takes the selected row into the line and hides the list.
    void on_listbox_select();
    // Move the highlighted row, wrapping at both ends.
    void on_down();
    void on_up();
    // Takes the highlighted row, if any.
    void on_return();
    // Takes the first row; false when no list shows (the key then goes on).
    bool on_tab();
    // Hides the list unless the focus is on it.
    void check_focus();
    void hide_listbox();

    // The list while it shows, else nullptr.
    QListWidget* listbox() const;
    // The rows on show, in order.
    std::vector<std::string> shown_rows() const;

    // Rows the list is high at most; more matches scroll.
    static constexpr int kMaxRows = 5;
    static constexpr std::chrono::milliseconds kFocusCheckDelay{100};

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void show_matches(const QStringList& matches);
    void select_row(int row);

    const std::vector<std::string>* suggestions_;
    Timers* timers_;
    QListWidget* popup_ = nullptr;
    std::map<int, std::function<void()>> key_handlers_;
};

} // namespace gui
