/*
 * Drives the real modal dialogs without a user. A test first queues an answer with when_open(),
 * then makes the ask_ call, which blocks while the dialog's own event loop runs that answer. The
 * order matters, since nothing queued after the call could close the dialog. Both dialogs are
 * answered once with a value and once with a rejection, which must come back as std::nullopt.
 */
#include "gui/window_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>

namespace {

// Runs `answer` on the modal dialog once it is open.
template <typename DialogType> void when_open(std::function<void(DialogType&)> answer)
{
    // A zero timer fires once an event loop runs, here the one of the dialog. `answer` is captured
    // by copy because when_open() has returned by then.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<DialogType*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no modal dialog of the expected kind is open";
            // Close whatever is open rather than wait for ever.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* other = qobject_cast<QDialog*>(widget)) {
                    other->reject();
                }
            }
            return;
        }
        answer(*dialog);
    });
}

TEST(WindowDialogs, ThePriorityDialogIsOwnedByTheWindowAndBounded)
{
    QWidget window;
    window.show();
    gui::WindowDialogs dialogs(&window);
    when_open<QInputDialog>([&](QInputDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &window);
        EXPECT_EQ(dialog.windowTitle(), "Priorité de la tâche");
        EXPECT_EQ(dialog.labelText(), "Entrez le niveau de priorité (1, 2 ou 3) :");
        EXPECT_EQ(dialog.intMinimum(), 1);
        EXPECT_EQ(dialog.intMaximum(), 3);
        EXPECT_EQ(dialog.intValue(), 1);
        // The dialog itself keeps values inside the bounds.
        dialog.findChild<QSpinBox*>()->setValue(7);
        EXPECT_EQ(dialog.intValue(), 3);
        // 2 differs from both the initial 1 and the clamped 3, so the result can only come from
        // this value.
        dialog.setIntValue(2);
        dialog.accept();
    });
    EXPECT_EQ(dialogs.ask_priority("Priorité de la tâche",
                                   "Entrez le niveau de priorité (1, 2 ou 3) :", 1, 3, 1),
              2);

    when_open<QInputDialog>([](QInputDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.ask_priority("t", "p", 1, 3, 1), std::nullopt);
}

TEST(WindowDialogs, TheFecFileIsTheOneChosenOrNothing)
{
    QTemporaryDir dir;
    const std::string chosen = (dir.path() + "/FEC2025.txt").toStdString();
    // Creates the file, so that the dialog has an existing one to select.
    std::ofstream(chosen) << "JournalCode\n";
    gui::WindowDialogs dialogs(nullptr);
    when_open<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select FEC file");
        dialog.selectFile(QString::fromStdString(chosen));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    EXPECT_EQ(dialogs.ask_fec_file("Select FEC file", dir.path().toStdString(),
                                   "Text files (*.txt);;All files (*)"),
              std::filesystem::path(chosen));

    when_open<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.ask_fec_file("Select FEC file", dir.path().toStdString(), ""), std::nullopt);
}

} // namespace
