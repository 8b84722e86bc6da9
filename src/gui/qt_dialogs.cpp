/*
 * Builds and runs the modal dialogs that ask for a number or a file, and a standalone error box.
 * Each question is split in two: a make_ method configures and themes a dialog without showing it,
 * and the matching ask_ method takes ownership, runs it and turns anything but an accepted, usable
 * answer into nullopt. Texts arrive as std::string and are converted to QString on the way in.
 */
#include "gui/qt_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace gui {

// Turns "All files (*.*)" into "All files (*)" and leaves "*.csv" or "data*.*" as they are,
// because the pattern must stand alone between spaces, parentheses or the ends of the text. The
// lookahead does not consume the closing delimiter, so in "*.* *.*" the space can still open the
// second match.
QString QtDialogs::portable_filter(const std::string& filter)
{
    QString result = QString::fromStdString(filter);
    static const QRegularExpression any_name(QStringLiteral("(^|[\\s(])\\*\\.\\*(?=[\\s)]|$)"));
    result.replace(any_name, QStringLiteral("\\1*"));
    return result;
}

// The returned dialog is a child of parent_ when that still exists; a caller may delete it
// earlier, which also removes it from the parent.
QInputDialog* QtDialogs::make_priority_dialog(const std::string& title, const std::string& prompt,
                                              int min, int max, int initial) const
{
    auto* dialog = new QInputDialog(parent_);
    dialog->setWindowTitle(QString::fromStdString(title));
    dialog->setInputMode(QInputDialog::IntInput);
    // The range comes before the value, since a value set first would be clamped to the previous
    // range.
    dialog->setIntRange(min, max);
    dialog->setIntValue(initial);
    dialog->setLabelText(QString::fromStdString(prompt));
    // Runs after setLabelText(), so that the label holding the prompt exists and is switched to
    // plain text too.
    for (auto* label : dialog->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    dialog->setModal(true);
    theme_(dialog);
    return dialog;
}

std::optional<int> QtDialogs::ask_priority(const std::string& title, const std::string& prompt,
                                           int min, int max, int initial)
{
    // The unique_ptr deletes the dialog on every return path; otherwise each question would leave
    // a hidden child on the main window until that window went away.
    std::unique_ptr<QInputDialog> dialog(make_priority_dialog(title, prompt, min, max, initial));
    if (dialog->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const int value = dialog->intValue();
    // An accepted value outside the bounds is treated like a cancel, so callers receive either a
    // number in range or nothing.
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

QFileDialog* QtDialogs::make_fec_dialog(const std::string& title,
                                        const std::filesystem::path& start_dir,
                                        const std::string& filter) const
{
    auto* dialog =
        new QFileDialog(parent_, QString::fromStdString(title),
                        QString::fromStdString(start_dir.string()), portable_filter(filter));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The same dialog on every desktop, and one the tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setModal(true);
    theme_(dialog);
    return dialog;
}

std::optional<std::filesystem::path> QtDialogs::ask_fec_file(const std::string& title,
                                                             const std::filesystem::path& start_dir,
                                                             const std::string& filter)
{
    std::unique_ptr<QFileDialog> dialog(make_fec_dialog(title, start_dir, filter));
    if (dialog->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // ExistingFile mode allows a single selection, so the first entry is the whole answer.
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(files.first().toStdString());
}

void show_error_box(QWidget* parent, const std::string& title, const std::string& text)
{
    QWidget* owner = parent != nullptr && parent->isVisible() ? parent : nullptr;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    // Set before the box is shown, because changing window flags on a visible widget hides it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Once shown: a window manager that placed it beneath another window takes it up.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    // The zero timer above fires inside this nested event loop. With the box as its context, it is
    // dropped if the box is destroyed first.
    box.exec();
}

} // namespace gui
