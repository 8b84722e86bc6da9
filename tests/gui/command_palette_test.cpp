/*
 * Opens the command palette over a main window and checks its rows, colours and filter, and what
 * Insert, Copy, a double click, Return and Escape do to the window's input line, the clipboard and
 * the palette. The fixture swaps the window's catalogue source for one that counts its calls and
 * returns a member the tests can change. open() must come before the helpers that read the current
 * palette, and closed() tells by a guarded pointer whether that palette has really been deleted.
 */
#include "gui_fixture.h"

#include "gui/command_palette.h"

#include <QClipboard>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace gui_test;

namespace {

using Rows = std::vector<std::string>;

// toStdString() gives rows as UTF-8, so dashes, bullets and accents are spelled here as the same
// bytes.
const std::string kHeaderNoArg = "\xE2\x80\x94 No argument commands \xE2\x80\x94";
const std::string kHeaderWithArg = "\xE2\x80\x94 Commands with argument \xE2\x80\x94";
const std::string kHeaderSpecial = "\xE2\x80\x94 Special \xE2\x80\x94";
const std::string kAcd = "\xE2\x80\xA2 acd tt \xE2\x80\x94 Open the ACD time sheet";
const std::string kUpdate = "\xE2\x80\xA2 update \xE2\x80\x94 Refresh the daily figures";
const std::string kDa =
    "\xE2\x80\xA2 da <nom-dossier> \xE2\x80\x94 You must specify the name of the folder to open";
const std::string kPlan = "\xE2\x80\xA2 plan <arg> \xE2\x80\x94 Please describe the task.";
const std::string kHelp = "\xE2\x80\xA2 help";
const std::string kModeleDa = "\xE2\x80\xA2 modele da";
const std::string kSynthese = "\xE2\x80\xA2 note de synth\xC3\xA8se";
const std::string kStartTask = "\xE2\x80\xA2 start task <name>";

gui::CommandsCatalog small_catalog()
{
    gui::CommandsCatalog catalog;
    catalog.no_arg = {{"acd tt", "Open the ACD time sheet"},
                      {"update", "Refresh the daily figures"}};
    // The third field is what the row shows and Insert gives: "da" appears as "da <nom-dossier>".
    catalog.with_arg = {
        {"da", "You must specify the name of the folder to open", "da <nom-dossier>"},
        {"plan", "Please describe the task.", "plan <arg>"}};
    catalog.special = {"help", "modele da", "note de synth\xC3\xA8se", "start task <name>"};
    return catalog;
}

void process_deletions()
{
    // deleteLater() takes effect only when an event loop runs; no loop runs between the steps of a
    // test, so the pending deletions are carried out by hand, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class PaletteTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        auto s = services();
        // The lambda reads catalog_ at the time of the call, so a change made between two openings
        // shows in the second.
        s.get_commands_catalog = [this] {
            ++catalog_calls_;
            return catalog_;
        };
        build(std::move(s));
        window_->show();
    }
    void TearDown() override
    {
        // A test may end with its palette still open; if it is already gone the guarded pointer is
        // null and the delete does nothing.
        delete alive_.data();
        process_deletions();
    }

    gui::CommandPalette& open()
    {
        // palette_ is a plain pointer and dangles once the palette is deleted; only alive_ may be
        // asked after that.
        palette_ = window_->open_commands_palette();
        alive_ = palette_;
        return *palette_;
    }
    // Selects the first row on show with this text; false when none.
    bool select(const std::string& text)
    {
        // The first match wins, so an empty text selects the blank row after the first section,
        // not the later one.
        QListWidget* list = palette_->listbox();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text().toStdString() == text) {
                list->setCurrentRow(row);
                return true;
            }
        }
        return false;
    }
    QPoint centre_of(const std::string& text)
    {
        // The row becomes the current one as a side effect. The point is in viewport coordinates,
        // so clicks go to the viewport.
        EXPECT_TRUE(select(text)) << text;
        QListWidget* list = palette_->listbox();
        return list->visualItemRect(list->currentItem()).center();
    }
    std::string input_text() const { return window_->input_entry()->text().toStdString(); }
    bool closed()
    {
        // Deletions are flushed first, so a palette only scheduled for deletion counts as closed,
        // while one merely hidden does not.
        process_deletions();
        return alive_.isNull();
    }

    gui::CommandsCatalog catalog_ = small_catalog();
    int catalog_calls_ = 0;
    gui::CommandPalette* palette_ = nullptr;
    // Null once the palette is deleted.
    QPointer<gui::CommandPalette> alive_;
};

// A blank row stands between two sections, none after the last: 2, 2 and 4 commands, three headers
// and two blanks make 13 rows.
const Rows kAllRows = {kHeaderNoArg,   kAcd,  kUpdate,   "",        kHeaderWithArg, kDa, kPlan, "",
                       kHeaderSpecial, kHelp, kModeleDa, kSynthese, kStartTask};

TEST_F(PaletteTest, OpensModalOverTheWindowWithTheThreeSectionsAndAFreshCatalogue)
{
    open();
    EXPECT_EQ(palette_->shown_rows(), kAllRows);
    EXPECT_EQ(palette_->windowTitle(), "Command Palette");
    EXPECT_EQ(palette_->parentWidget(), window_.get());
    EXPECT_EQ(palette_->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(palette_->isVisible());
    EXPECT_TRUE(palette_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(palette_->focusWidget(), palette_->search_entry());
    EXPECT_EQ(palette_->insert_btn()->text(), "Insert");
    EXPECT_EQ(palette_->copy_btn()->text(), "Copy");
    EXPECT_EQ(catalog_calls_, 1);
    palette_->close();
    ASSERT_TRUE(closed());

    // Every opening asks again; an unlocked window gives a normal palette.
    catalog_.special = {"to do"};
    window_->toggle_always_on_top();
    open();
    EXPECT_EQ(catalog_calls_, 2);
    EXPECT_EQ(palette_->shown_rows().back(), "\xE2\x80\xA2 to do");
    EXPECT_FALSE(palette_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(PaletteTest, TakesTheColoursOfTheThemeInForce)
{
    open();
    const gui::ThemeColors& colors = window_->current_colors();
    auto colour = [](const QWidget* widget, QPalette::ColorRole role) {
        return widget->palette().color(role).name().toStdString();
    };
    EXPECT_EQ(colour(palette_, QPalette::Window), colors.bg);
    EXPECT_EQ(colour(palette_->search_entry(), QPalette::Base), colors.entry_bg);
    EXPECT_EQ(colour(palette_->search_entry(), QPalette::Text), colors.fg);
    EXPECT_EQ(colour(palette_->listbox(), QPalette::Base), colors.bg);
    EXPECT_EQ(colour(palette_->listbox(), QPalette::Text), colors.fg);
    for (QPushButton* button : {palette_->insert_btn(), palette_->copy_btn()}) {
        const QImage image = button->grab().toImage();
        EXPECT_EQ(image.pixelColor(2, 2).name().toStdString(), "#0067d0");
    }
}

TEST_F(PaletteTest, TheFilterKeepsTheRowsHoldingTheTrimmedLowerCaseText)
{
    open();
    // The text is sought anywhere in a row, headers and descriptions included: "da" also finds
    // "update" and "daily", and the dash finds headers and described commands but no special one.
    // A section may lose its header or keep it alone.
    const std::vector<std::pair<QString, Rows>> cases = {
        {" DA ", {kUpdate, kDa, kModeleDa}},
        {QString::fromUtf8("\xE2\x80\x94"),
         {kHeaderNoArg, kAcd, kUpdate, kHeaderWithArg, kDa, kPlan, kHeaderSpecial}},
        {"SPECIAL", {kHeaderSpecial}},
        {QString::fromUtf8("SYNTH\xC3\x88SE"), {kSynthese}},
        {"<", {kDa, kPlan, kStartTask}},
        {"zzz", {}},
        // Emptied again: every item, but no blank rows.
        {"",
         {kHeaderNoArg, kAcd, kUpdate, kHeaderWithArg, kDa, kPlan, kHeaderSpecial, kHelp, kModeleDa,
          kSynthese, kStartTask}},
    };
    // All queries run on one palette, so rows dropped by an earlier one must come back: after
    // "zzz" leaves none, the empty text shows 11.
    for (const auto& [query, expected] : cases) {
        palette_->search_entry()->clear();
        palette_->search_entry()->insert(query);
        EXPECT_EQ(palette_->shown_rows(), expected) << query.toStdString();
    }
}

// What Insert and Copy give for each kind of row.
const std::vector<std::pair<std::string, std::string>> kRowValues = {
    {"", ""}, // nothing selected
    {kHeaderWithArg, ""},
    {"", ""}, // the blank row after the first section
    {kAcd, "acd tt"},
    {kDa, "da <nom-dossier>"},
    {kPlan, "plan <arg>"},
    {kSynthese, "note de synth\xC3\xA8se"},
    {kStartTask, "start task <name>"},
};

TEST_F(PaletteTest, InsertReplacesTheLineAndCopyFillsTheClipboardAndThePaletteStays)
{
    window_->send_button()->setFocus();
    open();
    QClipboard* clipboard = QApplication::clipboard();
    for (std::size_t i = 0; i < kRowValues.size(); ++i) {
        const auto& [row, value] = kRowValues[i];
        palette_->listbox()->clearSelection();
        // The first case has no row to select; selecting its empty text would pick a blank row
        // instead.
        if (i > 0) {
            ASSERT_TRUE(select(row)) << row;
        }
        window_->input_entry()->setText("typed");
        clipboard->setText("before");

        QTest::mouseClick(palette_->copy_btn(), Qt::LeftButton);
        EXPECT_EQ(clipboard->text().toStdString(), value.empty() ? "before" : value) << row;
        EXPECT_EQ(input_text(), "typed") << row;

        QTest::mouseClick(palette_->insert_btn(), Qt::LeftButton);
        EXPECT_EQ(input_text(), value.empty() ? "typed" : value) << row;
        // The focus was put on the send button, so it reaches the input line only if Insert had
        // something to insert.
        EXPECT_EQ(window_->focusWidget() == window_->input_entry(), !value.empty()) << row;
        EXPECT_FALSE(closed()) << row;
        window_->send_button()->setFocus();
    }
    EXPECT_TRUE(commands_.empty());
}

TEST_F(PaletteTest, DoubleClickInsertsAndClosesEvenOnARowWithoutValue)
{
    // Every kind of row (the first case, nothing selected, cannot be
    // double-clicked).
    for (std::size_t i = 1; i < kRowValues.size(); ++i) {
        const auto& [row, value] = kRowValues[i];
        window_->input_entry()->setText("typed");
        open();
        QTest::mouseDClick(palette_->listbox()->viewport(), Qt::LeftButton, {}, centre_of(row));
        EXPECT_TRUE(closed()) << row;
        EXPECT_EQ(input_text(), value.empty() ? "typed" : value) << row;
    }
    EXPECT_TRUE(commands_.empty());
}

TEST_F(PaletteTest, ReturnAnywhereDoesWhatADoubleClickDoesAndEscapeNothing)
{
    struct Case {
        std::string name;
        std::function<QWidget*(gui::CommandPalette&)> prepare; // gives the widget with the focus
        std::string expected_input;
    };
    const std::vector<Case> cases = {
        {"search field right after typing",
         [](gui::CommandPalette& p) {
             // Typing filters the list but selects nothing, so Return closes the palette without
             // touching the line.
             QTest::keyClicks(p.search_entry(), "da");
             return p.search_entry();
         },
         "typed"},
        {"list with a row selected",
         [this](gui::CommandPalette& p) {
             select(kDa);
             return p.listbox();
         },
         "da <nom-dossier>"},
        {"Copy button with a row selected",
         [this](gui::CommandPalette& p) {
             select(kAcd);
             return p.copy_btn();
         },
         "acd tt"},
    };
    for (const Case& c : cases) {
        window_->input_entry()->setText("typed");
        QApplication::clipboard()->setText("before");
        open();
        QWidget* target = c.prepare(*palette_);
        // Escape is tried first on the same palette: it must still be alive to receive the Return.
        QTest::keyClick(target, Qt::Key_Escape);
        ASSERT_FALSE(closed()) << c.name;
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_TRUE(closed()) << c.name;
        EXPECT_EQ(input_text(), c.expected_input) << c.name;
        // With the focus on Copy, Return must insert the row rather than press the button, so the
        // clipboard keeps its text.
        EXPECT_EQ(QApplication::clipboard()->text(), "before") << c.name;
    }
}

} // namespace
