/*
 * Asks the task panel's questions in modal dialogs and turns typed minutes into numbers a timer
 * can wait for. The duration and more-time questions share one path: entry_dialog builds the
 * widgets, ask_number wires a parser to them, and run_modal blocks in a nested event loop, then
 * deletes the dialog. The finished-or-more question uses run_modal with its own buttons and key
 * handling, while the unsaved-tasks warning is a message box on the stack. Both parsers refuse
 * what minutes_to_delay would have to cut to the longest delay.
 */
#include "gui/task_dialogs.h"

#include "gui/qt_text.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace gui {

namespace {

// A decimal number with a point, an optional sign and an optional exponent;
// the words for infinity and not-a-number are not numbers here.
std::optional<double> parse_decimal(const std::string& text)
{
    // Takes "5", "5.", ".5" and "1e3"; refuses "1,5", "0x10" and "inf". At least one digit is
    // required, so the text is not empty further down.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = qs(text).trimmed();
    if (!number.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    std::string digits = trimmed.toStdString();
    // std::from_chars accepts a leading minus but no leading plus.
    if (digits.front() == '+') {
        digits.erase(0, 1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The pattern checks the form, not the size: "1e999" matches it, yet from_chars reports it as
    // out of range.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Checks the upper bound alone, so callers test the sign themselves. 35791 minutes give 2147460000
// ms and fit; 35792 give 2147520000 ms and do not.
bool fits_a_timer(double minutes)
{
    return minutes * 60.0 * 1000.0 <= static_cast<double>(kLongestTimerDelay.count());
}

// A dialog of the panel; Escape closes it only where the panel says so.
class PanelDialog : public QDialog {
public:
    PanelDialog(QWidget* parent, bool escape_closes)
        : QDialog(parent), escape_closes_(escape_closes)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // QDialog would close itself on Escape. Accepting the event here keeps the dialog open and
        // stops the key from travelling on to the parent.
        if (event->key() == Qt::Key_Escape && !escape_closes_) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    bool escape_closes_;
};

// Lets `handle` take the key presses of one widget; it returns true for
// those it consumed.
class KeyAction : public QObject {
public:
    // The watched widget is the QObject parent, so it deletes this filter with itself and callers
    // need not keep the pointer.
    KeyAction(QWidget* widget, std::function<bool(const QKeyEvent&)> handle)
        : QObject(widget), handle_(std::move(handle))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Returning true from an event filter hides the event from the widget; other event types
        // pass through untouched.
        return event->type() == QEvent::KeyPress && handle_(*static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(const QKeyEvent&)> handle_;
};

// Plain text format keeps a task name such as "<b>x</b>" as typed instead of letting Qt read it as
// markup.
QLabel* plain_label(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(qs(text));
    return label;
}

QPushButton* plain_button(const std::string& text, QWidget* parent)
{
    // Qt takes a single ampersand as a shortcut mark, so "R&D" is passed as "R&&D" to be shown
    // unchanged.
    auto* button =
        new QPushButton(qs(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    // Return acts only where a dialog binds it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Shows `dialog` modal over the window and waits until it closes; the
// dialog is gone afterwards, also when the window went first.
void run_modal(QDialog* dialog, const QtTaskDialogs::Placer& place, QWidget* focus)
{
    // Deleting the parent window during exec() also deletes the dialog. The guard then turns null
    // and the delete below does nothing, where the raw pointer would be deleted twice.
    QPointer<QDialog> guard(dialog);
    if (place) {
        place(dialog);
    }
    focus->setFocus(Qt::OtherFocusReason);
    dialog->exec();
    delete guard.data();
}

// Plain pointers into one widget tree: the entry and button are children of the dialog and die
// with it at the end of run_modal.
struct EntryDialog {
    PanelDialog* dialog;
    QLineEdit* entry;
    QPushButton* button;
};

// A prompt, an entry and one button, top to bottom.
EntryDialog entry_dialog(QWidget* parent, const std::string& title, const std::string& prompt,
                         const std::string& hint, const std::string& button_text)
{
    // With Escape switched off, a half-typed number is not lost to a stray key; closing the window
    // still ends the question.
    auto* dialog = new PanelDialog(parent, false);
    dialog->setWindowTitle(qs(title));
    dialog->setMinimumSize(250, 120);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(5);
    layout->addWidget(plain_label(prompt, dialog));
    auto* entry = new QLineEdit(dialog);
    layout->addWidget(entry);
    // An empty hint adds no label, so it leaves no gap in the layout; ask_more_time relies on
    // this.
    if (!hint.empty()) {
        auto* hint_label = plain_label(hint, dialog);
        QFont font;
        font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                          QStringLiteral("DejaVu Sans")});
        font.setPointSize(8);
        hint_label->setFont(font);
        layout->addWidget(hint_label);
    }
    auto* button = plain_button(button_text, dialog);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    return {dialog, entry, button};
}

// Asks through `form` until `parse` accepts the text or the dialog closes;
// a refused text brings the error box and is selected for retyping.
std::optional<double> ask_number(EntryDialog form, const QtTaskDialogs::Placer& place,
                                 const WindowTheming& theme,
                                 std::optional<double> (*parse)(const std::string&),
                                 const std::string& error_title, const std::string& error_text)
{
    std::optional<double> result;
    // `result` and `theme` are captured by reference, which holds because run_modal does not
    // return before the dialog has closed.
    auto submit = [&result, &theme, form, parse, error_title, error_text] {
        // Overwritten on each attempt, so closing the dialog after a refused text returns nothing.
        result = parse(form.entry->text().toStdString());
        if (result) {
            form.dialog->accept();
            return;
        }
        QMessageBox box(QMessageBox::Critical, qs(error_title), qs(error_text), QMessageBox::Ok,
                        form.dialog);
        theme(&box);
        box.exec();
        form.entry->setFocus(Qt::OtherFocusReason);
        form.entry->selectAll();
        form.dialog->raise();
    };
    QObject::connect(form.button, &QPushButton::clicked, form.dialog, submit);
    // The button is not a default button, so Return in the entry submits once, through this
    // signal, and not again through the dialog.
    QObject::connect(form.entry, &QLineEdit::returnPressed, form.dialog, submit);
    run_modal(form.dialog, place, form.entry);
    return result;
}

} // namespace

// 0.5 minutes become 30000 ms. A fraction of a millisecond is dropped: 0.00001 minutes are 0.6 ms
// and give 0.
std::chrono::milliseconds minutes_to_delay(double minutes)
{
    const double milliseconds = minutes * 60.0 * 1000.0;
    // Written as a negated comparison so that not-a-number lands here too, along with zero and
    // negative values.
    if (!(milliseconds > 0.0)) {
        return std::chrono::milliseconds(0);
    }
    // Must come before the cast, since converting a double too large for the integer type is
    // undefined behaviour.
    if (!fits_a_timer(minutes)) {
        return kLongestTimerDelay;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

// Keeps two outcomes apart: 0.0 is a valid answer meaning no target, while nullopt makes
// ask_number show the error box and ask again.
std::optional<double> parse_target_duration(const std::string& text)
{
    if (qs(text).trimmed().isEmpty()) {
        return 0.0;
    }
    const std::optional<double> minutes = parse_decimal(text);
    if (!minutes || *minutes < 0.0 || !fits_a_timer(*minutes)) {
        return std::nullopt;
    }
    // "-0" is no target, like "0".
    return *minutes == 0.0 ? 0.0 : *minutes;
}

std::optional<double> parse_more_time(const std::string& text)
{
    const std::optional<double> minutes = parse_decimal(text);
    // Zero is refused here, unlike in parse_target_duration. An empty text has already failed in
    // parse_decimal, which needs a digit.
    if (!minutes || !(*minutes > 0.0) || !fits_a_timer(*minutes)) {
        return std::nullopt;
    }
    return minutes;
}

std::optional<double> QtTaskDialogs::ask_duration(const std::string& /*task_name*/)
{
    return ask_number(entry_dialog(parent_, "Task Duration", "Enter target duration in minutes :",
                                   "(Leave empty or 0 to run indefinitely)", "Start Task"),
                      place_, theme_, parse_target_duration, "Invalid Duration",
                      "Please enter a valid non-negative number or leave empty.");
}

std::optional<double> QtTaskDialogs::ask_more_time()
{
    return ask_number(
        entry_dialog(parent_, "Add More Time", "Enter additional time (minutes):", "", "Add Time"),
        place_, theme_, parse_more_time, "Invalid Time", "Please enter a valid positive number.");
}

TaskDialogs::TargetAnswer QtTaskDialogs::ask_if_task_finished(const std::string& task_name)
{
    auto* dialog = new PanelDialog(parent_, true);
    dialog->setWindowTitle(QStringLiteral("Task Duration Reached"));
    dialog->setMinimumSize(280, 130);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(plain_label("Target duration for '" + task_name + "' reached.", dialog), 0,
                      Qt::AlignHCenter);
    layout->addWidget(plain_label("Task finished or need more time?", dialog), 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    auto* finished = plain_button("\xE2\x9C\x94\xEF\xB8\x8F Finished", dialog);
    auto* more_time = plain_button("\xE2\x9E\x95 More Time", dialog);
    row->addWidget(finished);
    row->addWidget(more_time);
    layout->addLayout(row);

    // Stays Dismissed unless a button is clicked, so Escape and the window's close button need no
    // handling of their own.
    TargetAnswer answer = TargetAnswer::Dismissed;
    QObject::connect(finished, &QPushButton::clicked, dialog, [dialog, &answer] {
        answer = TargetAnswer::Finished;
        dialog->accept();
    });
    QObject::connect(more_time, &QPushButton::clicked, dialog, [dialog, &answer] {
        answer = TargetAnswer::MoreTime;
        dialog->accept();
    });
    // Return on "Finished"; on "More Time" only the keypad's Enter, so that a
    // Return typed once too often never asks for more time.
    new KeyAction(finished, [finished](const QKeyEvent& key) {
        // Other keys go on to the button, so Space still presses it and Tab still moves the focus.
        if (key.key() != Qt::Key_Return) {
            return false;
        }
        finished->click();
        return true;
    });
    new KeyAction(more_time, [more_time](const QKeyEvent& key) {
        if (key.key() == Qt::Key_Enter) {
            more_time->click();
        }
        // Return is consumed without a click; the keypad's Enter is consumed after its click.
        return key.key() == Qt::Key_Enter || key.key() == Qt::Key_Return;
    });
    // "Finished" gets the first focus, so a Return pressed straight away answers Finished.
    run_modal(dialog, place_, finished);
    return answer;
}

bool QtTaskDialogs::close_with_unsaved_tasks(std::size_t count, const std::string& cause)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Tasks"),
                    qs(std::to_string(count) +
                       " ended task(s) could be saved neither in the workbook nor in the "
                       "pending-tasks file (" +
                       cause + ").\nClosing now loses them."),
                    QMessageBox::NoButton, parent_);
    QPushButton* close =
        box.addButton(QStringLiteral("Close Anyway"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Return, Escape and closing the box all
    // keep the window open. Losing the tasks takes a deliberate choice of the other button.
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    theme_(&box);
    box.exec();
    return box.clickedButton() == close;
}

} // namespace gui
