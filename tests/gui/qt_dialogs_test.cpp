/*
 * Opens the real Qt dialogs through MainGUI::dialogs() and show_error_box and checks what they
 * show and what they return. The ask_* calls and show_error_box block until the dialog closes, so
 * a test first queues its reply with answer_next and only then makes the call. The queued code
 * inspects the open dialog, then accepts or rejects it, which lets the blocked call return. The
 * make_* calls hand back a dialog without running it, so the theme test reads colours with no
 * reply queued. The filter test works on plain strings and needs no window.
 */
#include "colour_probe.h"
#include "gui_fixture.h"

#include "gui/qt_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

using namespace gui_test;

namespace {

// Runs `answer` on the modal dialog once the event loop shows it.
template <typename Dialog> void answer_next(std::function<void(Dialog&)> answer)
{
    // A zero-delay timer fires only when an event loop runs, so the lambda waits until the
    // blocking call made next has started its own loop. Queued after that call, it would come too
    // late and the dialog would wait for a user.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // This assertion returns from the lambda alone, not from the test; it keeps a null dialog
        // from being dereferenced.
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

// The literal is split because a hex escape swallows every hex digit after it: joined up, the "c"
// of "che" would be read as part of \xA2.
const std::string kTitle = "Priorit\xC3\xA9 de la t\xC3\xA2"
                           "che";
// The closing <b> is there to show that the label treats its text as plain and would print the tag
// literally.
const std::string kPrompt = "Entrez le niveau de priorit\xC3\xA9 (1, 2 ou 3) : <b>";

class QtDialogsTest : public WindowFixture {};

TEST_F(QtDialogsTest, PriorityDialogIsOwnedByTheWindowBoundedAndPlain)
{
    gui::MainGUI window(services());
    operations::Dialogs& dialogs = window.dialogs();
    answer_next<QInputDialog>([&window](QInputDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &window);
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.windowTitle().toStdString(), kTitle);
        auto* spin = dialog.findChild<QSpinBox*>();
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 3);
        EXPECT_EQ(spin->value(), 1);
        spin->setValue(7); // refused: held at the bound
        EXPECT_EQ(spin->value(), 3);
        int prompts = 0;
        // Each label must be plain text, but only one may carry the prompt; the count catches both
        // a missing and a doubled prompt.
        for (auto* label : dialog.findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            prompts += label->text().toStdString() == kPrompt ? 1 : 0;
        }
        EXPECT_EQ(prompts, 1);
        spin->setValue(2);
        dialog.accept();
    });
    // The numbers are the lower bound, the upper bound and the starting value. The 7 typed above
    // was held at 3, then replaced by 2 before accept(), so 2 comes back.
    EXPECT_EQ(dialogs.ask_priority(kTitle, kPrompt, 1, 3, 1), 2);

    // Cancelling gives no value at all, so it cannot be taken for the starting value 1.
    answer_next<QInputDialog>([](QInputDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.ask_priority(kTitle, kPrompt, 1, 3, 1), std::nullopt);
}

TEST_F(QtDialogsTest, FecDialogOffersBothFiltersAndReturnsAFileWithoutExtension)
{
    gui::MainGUI window(services());
    write_file(home() / "FEC2024", "JournalCode\n");
    write_file(home() / "entries.txt", "JournalCode\n");
    answer_next<QFileDialog>([&window, this](QFileDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &window);
        EXPECT_EQ(dialog.windowTitle(), "Select FEC file");
        // The pattern passed in below is *.*, yet the dialog lists *, which also matches names
        // without a dot.
        EXPECT_EQ(dialog.nameFilters(), (QStringList{"FEC file (*.txt *.csv)", "All files (*)"}));
        EXPECT_EQ(dialog.selectedNameFilter(), "FEC file (*.txt *.csv)");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        // The filter is switched first because FEC2024 has no extension and matches neither *.txt
        // nor *.csv.
        dialog.selectNameFilter("All files (*)");
        dialog.selectFile(QString::fromStdString((home() / "FEC2024").string()));
        // QFileDialog::accept() is protected while QDialog::accept() is public. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog&>(dialog).accept();
    });
    const auto chosen = window.dialogs().ask_fec_file("Select FEC file", home(),
                                                      "FEC file (*.txt *.csv);;All files (*.*)");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->filename(), "FEC2024");

    answer_next<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(window.dialogs().ask_fec_file("Select FEC file", home(), "All files (*)"),
              std::nullopt);
}

TEST_F(QtDialogsTest, DialogsTakeTheThemeInForceDownToTheirEntriesAndLists)
{
    // Dark comes round again after light, so colours left over from the previous theme would show
    // up.
    for (const std::string theme : {"dark", "light", "dark"}) {
        SCOPED_TRACE(theme);
        const gui::ThemeColors colors = build_in_theme(theme);
        gui::MainGUI& window = *window_;
        const Shown window_colours = expected_colours(colors.bg, colors.fg);
        // Entries and lists have their own background but share the window's text colour.
        const Shown entry_colours = expected_colours(colors.entry_bg, colors.fg);

        std::unique_ptr<QInputDialog> priority(
            window.dialogs().make_priority_dialog(kTitle, kPrompt, 1, 3, 1));
        EXPECT_EQ(shown_colours(priority.get()), window_colours);
        ASSERT_NE(priority->findChild<QLineEdit*>(), nullptr);
        EXPECT_EQ(shown_colours(priority->findChild<QLineEdit*>()), entry_colours);

        std::unique_ptr<QFileDialog> fec(
            window.dialogs().make_fec_dialog("Select FEC file", home(), "All files (*)"));
        EXPECT_EQ(shown_colours(fec.get()), window_colours);
        ASSERT_NE(fec->findChild<QListView*>(), nullptr);
        EXPECT_EQ(shown_colours(fec->findChild<QListView*>()), entry_colours);
        ASSERT_NE(fec->findChild<QLineEdit*>(), nullptr);
        EXPECT_EQ(shown_colours(fec->findChild<QLineEdit*>()), entry_colours);
    }
}

// The box that tells a second copy its working folder is taken: another copy's window stays on
// top, and a box beneath it would hide its OK button. Over the window when it is shown, on its
// own while the window is not (as when the start refuses the folder).
TEST_F(QtDialogsTest, AnErrorBoxStaysAboveEveryWindowAndIsPlain)
{
    gui::MainGUI window(services());
    struct Case {
        const char* what;
        QWidget* parent;
        bool shown;
        QWidget* owner;
    };
    for (const Case& c : {Case{"no window", nullptr, false, nullptr},
                          Case{"a window not shown", &window, false, nullptr},
                          Case{"a window shown", &window, true, &window}}) {
        SCOPED_TRACE(c.what);
        // Only the last case shows the window. A hidden window passed as parent must leave the box
        // without an owner.
        window.setVisible(c.shown);
        // The expectations sit inside the queued lambda, so this flag proves that they ran at all.
        bool answered = false;
        answer_next<QMessageBox>([&](QMessageBox& box) {
            answered = true;
            EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_EQ(box.parentWidget(), c.owner);
            EXPECT_EQ(box.icon(), QMessageBox::Critical);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Erreur"));
            EXPECT_EQ(box.text(), QStringLiteral("<b>/home/a</b> est d\u00e9j\u00e0 utilis\u00e9"));
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            box.button(QMessageBox::Ok)->click();
        });
        gui::show_error_box(c.parent, "Erreur",
                            "<b>/home/a</b> est d\xC3\xA9j\xC3\xA0 utilis\xC3\xA9");
        EXPECT_TRUE(answered);
    }
}

TEST(PortableFilter, AnyNamePatternsMatchNamesWithoutADot)
{
    // Only a pattern that is exactly *.* becomes *. In "*.*.bak" the same characters are part of a
    // longer pattern and stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"All files (*.*)", "All files (*)"},
        {"FEC file (*.txt *.csv);;All files (*.*)", "FEC file (*.txt *.csv);;All files (*)"},
        {"Mixed (*.txt *.*)", "Mixed (*.txt *)"},
        {"Backups (*.*.bak)", "Backups (*.*.bak)"},
        {"FEC (*.txt)", "FEC (*.txt)"},
    };
    for (const auto& [filter, expected] : cases) {
        EXPECT_EQ(gui::QtDialogs::portable_filter(filter).toStdString(), expected) << filter;
    }
}

} // namespace
