/*
 * Builds the main window with controlled services and checks what it shows and does: texts,
 * welcome message, task panel, lock and clear buttons, monitors and secondary windows. Text files
 * and the language variable are put in place before the window is built, so a second case in a
 * test drops the window and builds it again. Clock and timers are advanced by hand, and queued
 * output is drained before the pane is read. Closing has its own rules: it saves ended tasks,
 * waits for a write in progress and stops the monitors.
 */
#include "gui_fixture.h"
#include "task_panel_fixture.h"

#include "monitors/web_data_fetcher.h"
#include "support/recording_http_client.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

using namespace gui_test;
using namespace std::chrono_literals;

namespace {

class MainWindowTest : public WindowFixture {
protected:
    // Collects the visible texts in one value. The defaulted comparison lets a single EXPECT_EQ
    // check the whole set.
    struct Captions {
        std::string toggle, clear, menu, minimal, send, frame, label, task;
        bool operator==(const Captions&) const = default;
    };
    // The values are matched to the fields of Captions by position, so the order here has to
    // follow the declaration: the five buttons, then the frame, the label and the task button. All
    // are strings, so the compiler would not notice a swap.
    Captions captions() const
    {
        auto text = [](const QPushButton* button) { return button->text().toStdString(); };
        return {text(window_->toggle_button()),
                text(window_->clear_button()),
                text(window_->menu_button()),
                text(window_->minimal_button()),
                text(window_->send_button()),
                window_->task_frame()->title().toStdString(),
                window_->task_label()->text().toStdString(),
                text(window_->task_button())};
    }
};

TEST_F(MainWindowTest, CreatedHiddenAlwaysOnTopWithItsTitleAndSizes)
{
    // Constructed directly instead of through build(), to see the window before its widgets have
    // been created.
    gui::MainGUI window(services());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Korvani Agent version 4.1.9");
    EXPECT_EQ(window.size(), QSize(400, 600));
    EXPECT_EQ(window.minimumSize(), QSize(300, 400));
    EXPECT_TRUE(window.topmost());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // Dialogs have their owner before any widget exists.
    EXPECT_EQ(window.output_area(), nullptr);
}

TEST_F(MainWindowTest, BuiltInTextsCaptionTheBarAndLeaveTheOtherKeysShowing)
{
    // The built-in texts cover just some of the keys; a key without one appears as its own name,
    // like "task_button_start". The language "de" has no texts of its own and ends up with the
    // French ones.
    const std::vector<std::pair<std::string, Captions>> cases = {
        {"en",
         {"\xF0\x9F\x94\x93 Unlock window", "Clear", "\xE2\x9A\x99\xEF\xB8\x8F Settings",
          "minimal_button_reduced", "Send", "task_frame_title", "task_label_no_active",
          "task_button_start"}},
        {"de",
         {"\xF0\x9F\x94\x93 D\xC3\xA9verrouiller la fen\xC3\xAAtre", "Vider",
          "\xE2\x9A\x99\xEF\xB8\x8F Param\xC3\xA8tres", "minimal_button_reduced", "Envoyer",
          "task_frame_title", "task_label_no_active", "task_button_start"}},
    };
    for (const auto& [lang, expected] : cases) {
        environment_.set("KA_LANG", lang);
        window_.reset();
        build();
        EXPECT_EQ(window_->lang(), lang == "en" ? "en" : "fr");
        EXPECT_EQ(captions(), expected) << lang;
    }
}

TEST_F(MainWindowTest, TextsComeFromTheWorkingDirectoryWithEnglishForMissingKeys)
{
    write_file(home() / "json" / "ui_texts.json",
               R"({"en": {"send_button": "Send", "clear_button": "Clear & go",
                          "task_frame_title": "Task"},
                   "fr": {"clear_button": "Vider", "task_frame_title": "T\u00e2che",
                          "task_label_no_active": "Aucune t\u00e2che <b>active</b>",
                          "task_button_start": "D\u00e9marrer"}})");
    // Upper case on purpose: "FR" must select the "fr" texts.
    environment_.set("KA_LANG", "FR");
    build();
    // The "fr" block has no send_button, so the English text is used for that key alone, while
    // clear_button below stays French.
    EXPECT_EQ(window_->send_button()->text(), "Send");
    EXPECT_EQ(window_->clear_button()->text(), "Vider");
    EXPECT_EQ(window_->task_frame()->title(), QString::fromUtf8("T\xC3\xA2"
                                                                "che"));
    // Outside texts are never read as markup, nor "&" as a shortcut mark.
    EXPECT_EQ(window_->task_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window_->task_label()->text(), QString::fromUtf8("Aucune t\xC3\xA2"
                                                               "che <b>active</b>"));
    environment_.set("KA_LANG", "en");
    window_.reset();
    build();
    // Qt reads a single "&" in a button text as a shortcut mark and "&&" as a plain ampersand. The
    // text from the file is therefore doubled, and the user sees "Clear & go".
    EXPECT_EQ(window_->clear_button()->text(), "Clear && go");
}

TEST_F(MainWindowTest, WelcomeMessageFromTheFileWithGreetingUserAndDateLine)
{
    write_file(home() / "json" / "welcome_messages.json",
               R"({"en": ["First {user}", "{greeting}, {user}! {{ok}}"],
                   "datetime_formats": {"en": "It is {datetime}"}})");
    // Makes the random choice pick index 1, the second template. From it, {greeting} and {user}
    // are filled in and "{{ok}}" becomes a literal "{ok}"; the date line follows from
    // datetime_formats.
    random_.push(1);
    build();
    window_->show_welcome_message();
    ASSERT_TRUE(drain());
    const std::vector<Span> expected = {
        {"Good morning, Oska L! {ok}\nIt is 09/03/2026 08:05:07\n\n", "system", "#ffffff"}};
    EXPECT_EQ(runs_of(*window_->output_area()), expected);
}

TEST_F(MainWindowTest, WelcomeWithoutFilesOrTemplates)
{
    build();
    window_->show_welcome_message();
    ASSERT_TRUE(drain());
    EXPECT_EQ(pane_text(*window_->output_area()),
              "Good morning Oska L! Ready to get started?\nIt's currently 09/03/2026 08:05:07\n\n");

    // The French list exists but is empty. The English template in the same file is not used in
    // its place: the text expected below is the short built-in greeting, with the built-in date
    // line because the file gives no format.
    write_file(home() / "json" / "welcome_messages.json", R"({"fr": [], "en": ["E {user}"]})");
    environment_.set("KA_LANG", "fr");
    window_.reset();
    build();
    window_->show_welcome_message();
    ASSERT_TRUE(drain());
    EXPECT_EQ(pane_text(*window_->output_area()),
              "Hello Oska L!\nIt's currently 09/03/2026 08:05:07\n\n");
}

TEST_F(MainWindowTest, AWelcomeTemplateWithAnotherFieldQueuesNothing)
{
    write_file(home() / "json" / "welcome_messages.json", R"({"en": ["Hi {name}"]})");
    build();
    // {name} is not a field the templates know, so formatting throws. The empty queue checked next
    // shows that the message is queued only once it is complete, with no half of it left behind.
    EXPECT_THROW(window_->show_welcome_message(), std::exception);
    EXPECT_TRUE(window_->message_queue().empty());
    // The window stays usable.
    window_->append_output("still here\n");
    ASSERT_TRUE(drain());
    EXPECT_EQ(pane_text(*window_->output_area()), "still here\n");
}

TEST_F(MainWindowTest, TheTaskButtonActsOnClickAndOnReturnAndItsSettersTakeEffect)
{
    build();
    int toggles = 0;
    window_->set_task_toggle([&toggles] { ++toggles; });
    QTest::mouseClick(window_->task_button(), Qt::LeftButton);
    QTest::keyClick(window_->task_button(), Qt::Key_Return);
    EXPECT_EQ(toggles, 2);

    window_->set_task_button_text("End Task");
    // The text contains "&" and markup and must come back unchanged: unlike the button caption
    // from the file, the label shows it as it stands.
    window_->update_task_label_text("Running: a & b <i>x</i> 00:01:05");
    EXPECT_EQ(window_->task_button()->text(), "End Task");
    EXPECT_EQ(window_->task_label()->text(), "Running: a & b <i>x</i> 00:01:05");

    // A toggle that throws does not cross the event loop.
    window_->set_task_toggle([] { throw std::runtime_error("no workbook"); });
    QTest::mouseClick(window_->task_button(), Qt::LeftButton);
    // Getting here is the check: an exception leaving the click handler would have ended the test
    // before this line.
    SUCCEED();
}

TEST_F(MainWindowTest, TheTaskPanelDrivesTheTaskFrameAndClosingSavesItsRows)
{
    ScriptedTaskDialogs dialogs;
    // The scripted answer to the question about the duration, so that no real dialog opens and
    // blocks the test.
    dialogs.durations.push_back(0.0);
    FakeWriter writer;
    auto s = services();
    s.task_dialogs = &dialogs;
    // Wraps the writer by reference, so the calls are recorded in the local object that the test
    // inspects afterwards.
    s.save_time_log_row = [&writer](const tasks::TimeLogRow& row, const std::filesystem::path& file,
                                    const tasks::Output& output) {
        return writer(row, file, output);
    };
    build(std::move(s));
    ASSERT_NE(window_->task_manager(), nullptr);
    EXPECT_EQ(window_->task_manager()->excel_file_path(), home() / "todofiles" / "to-do-list.xlsx");

    window_->input_entry()->setText("Payroll");
    QTest::mouseClick(window_->task_button(), Qt::LeftButton);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"duration Payroll"}));
    EXPECT_EQ(window_->task_button()->text(), "End Task");
    EXPECT_EQ(window_->task_label()->text().toStdString(), "\xE2\x8F\xB3 Payroll (00:00:00)");
    // Clock and timers are separate. The clock moves by 65 s and the timer by 1 s just to trigger
    // a refresh, so the label reads 00:01:05 and not 00:01:06: elapsed time comes from the clock,
    // not from counted ticks.
    clock_.advance(65s);
    timers_.advance(1s);
    EXPECT_EQ(window_->task_label()->text().toStdString(), "\xE2\x8F\xB3 Payroll (00:01:05)");
    QTest::keyClick(window_->task_button(), Qt::Key_Return);
    EXPECT_EQ(window_->task_button()->text(), "Start Task");
    // 65 s divided by 60 is 1.083, shown with two decimals as 1.08 min.
    EXPECT_EQ(window_->task_label()->text().toStdString(), "\xE2\x9C\x85 Payroll (1.08 min)");
    ASSERT_TRUE(drain(10s));
    const std::vector<Span> expected = {
        {"Task 'Payroll' started. \n", "system", "#ffffff"},
        {"\xE2\x9C\x85 Task 'Payroll' finished. Duration: 1.08 min\n", "alert_up", "#008000"},
    };
    EXPECT_EQ(runs_of(*window_->output_area()), expected);

    // Closed before the next periodic pass: the row is written on the way out.
    EXPECT_TRUE(writer.calls.empty());
    window_->close();
    EXPECT_EQ(writer.names(), (std::vector<std::string>{"Payroll"}));
    EXPECT_EQ(writer.files.at(0), home() / "todofiles" / "to-do-list.xlsx");
}

// A close that comes while the panel writes (its wait for the workbook runs the event loop)
// would pull the window from under the write: it is refused, and made once the write is over.
TEST_F(MainWindowTest, AClosingDuringAWriteWaitsForIt)
{
    ScriptedTaskDialogs dialogs;
    dialogs.durations.push_back(0.0);
    FakeWriter writer;
    // Three states are needed: empty means no write took place, and otherwise it holds what
    // close() returned during the write.
    std::optional<bool> closed_during_write;
    auto s = services();
    s.task_dialogs = &dialogs;
    s.save_time_log_row = [&](const tasks::TimeLogRow& row, const std::filesystem::path& file,
                              const tasks::Output& output) {
        // Tries to close during the first write alone, so that the later, successful closing is
        // not disturbed by another attempt from in here.
        if (!closed_during_write) {
            closed_during_write = window_->close();
        }
        return writer(row, file, output);
    };
    build(std::move(s));
    window_->show();
    window_->input_entry()->setText("Payroll");
    window_->task_button()->click();
    clock_.advance(3min);
    window_->task_button()->click();

    // Moves the timers to the periodic save, which calls the writer and, from inside it, close().
    timers_.advance(gui::TaskManagerGUI::kSaveInterval);
    ASSERT_TRUE(closed_during_write);
    EXPECT_FALSE(*closed_during_write);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(writer.names(), (std::vector<std::string>{"Payroll"}));

    // The refused closing is made again by a timer, without a second request from the test. The
    // writer's list still has one entry afterwards, so the closing does not save the same row
    // twice.
    timers_.advance(gui::MainGUI::kCloseRetry);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(writer.names(), (std::vector<std::string>{"Payroll"}));
}

// Uses the real workbook writer, so the files on disk are checked at two moments. Ending the task
// creates the pending-rows file at once, which holds the row until the periodic pass; that pass
// creates the workbook, and the pending file is gone afterwards.
TEST_F(MainWindowTest, WithoutAWriterGivenEndedTasksGoToTheWorkbookUnderTheWorkingFolder)
{
    ScriptedTaskDialogs dialogs;
    dialogs.durations.push_back(0.0);
    auto s = services();
    s.task_dialogs = &dialogs;
    build(std::move(s));
    window_->input_entry()->setText("Payroll");
    window_->task_button()->click();
    clock_.advance(3min);
    window_->task_button()->click();
    EXPECT_TRUE(std::filesystem::exists(
        tasks::pending_rows_file(home() / "todofiles" / "to-do-list.xlsx")));
    timers_.advance(15s);
    ASSERT_TRUE(drain());
    // Searches for the lines instead of comparing the whole pane, which also holds the messages
    // from starting and ending the task.
    EXPECT_NE(pane_text(*window_->output_area())
                  .find("Created missing Excel file: to-do-list.xlsx\n"
                        "Processing task 'Payroll' (Attempt 1)... \xE2\x9C\x85 Task 'Payroll' "
                        "processed and saved (Row 6).\n"),
              std::string::npos)
        << pane_text(*window_->output_area());
    EXPECT_TRUE(std::filesystem::exists(home() / "todofiles" / "to-do-list.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(
        tasks::pending_rows_file(home() / "todofiles" / "to-do-list.xlsx")));
}

TEST_F(MainWindowTest, ThePaneAndInputTakeTheDarkTheme)
{
    build();
    const QPalette pane = window_->output_area()->palette();
    EXPECT_EQ(pane.color(QPalette::Base).name(), "#2e2e2e");
    EXPECT_EQ(pane.color(QPalette::Text).name(), "#ffffff");
    const QPalette input = window_->input_entry()->palette();
    EXPECT_EQ(input.color(QPalette::Base).name(), "#3e3e3e");
    EXPECT_EQ(input.color(QPalette::Text).name(), "#ffffff");
    EXPECT_EQ(window_->commands_list(),
              (std::vector<std::string>{"hello", "help", "file", "folder", "launch", "py"}));
}

TEST_F(MainWindowTest, LockAndClearButtons)
{
    build();
    QTest::mouseClick(window_->toggle_button(), Qt::LeftButton);
    EXPECT_FALSE(window_->topmost());
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window_->toggle_button()->text().toStdString(), "\xF0\x9F\x94\x93 Unlock window");
    QTest::mouseClick(window_->toggle_button(), Qt::LeftButton);
    EXPECT_TRUE(window_->topmost());
    EXPECT_EQ(window_->toggle_button()->text().toStdString(), "\xF0\x9F\x94\x8C Lock window");
    ASSERT_TRUE(drain());
    EXPECT_EQ(pane_text(*window_->output_area()),
              "Window unlocked: normal behavior.\nWindow locked: I remain always visible!\n");
    // No drain is needed after this click: clearing acts on the pane directly and not through the
    // message queue.
    QTest::mouseClick(window_->clear_button(), Qt::LeftButton);
    EXPECT_EQ(pane_text(*window_->output_area()), "");
}

// Answers every request with "no connection", at once.
monitors::HttpResponse offline()
{
    monitors::HttpResponse response;
    response.error = "offline";
    return response;
}

TEST_F(MainWindowTest, TheMonitorBridgeIsStartedAndItsLinesReachThePaneAndCloseStopsIt)
{
    auto http = std::make_shared<ka_test::RecordingHttpClient>(offline());
    auto s = services();
    // The window calls this factory with its own display callback, which is how lines from the
    // monitors reach its queue. The HTTP client is shared, so the test can count requests while
    // the monitors use it.
    s.make_web_data_fetcher = [this, http](gui::MainGUI::DisplayCallback callback) {
        monitors::WebDataFetcherGUI::Services monitor_services;
        monitor_services.http = http;
        monitor_services.clock = &clock_;
        monitor_services.rss_urls = std::vector<std::string>{"https://news.example/feed"};
        return std::make_unique<monitors::WebDataFetcherGUI>(std::move(callback), monitor_services);
    };
    build(std::move(s));
    ASSERT_NE(window_->web_data_fetcher(), nullptr);
    // Both monitors run: each asks the network once before pausing.
    for (int i = 0; i < 500 && http->requests().size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(http->requests().size(), 2u);

    // Sends the updates from another thread, as a monitor would. They appear in the pane only
    // after drain() on the GUI thread.
    std::thread monitor([this] {
        window_->web_data_fetcher()->handle_update(std::string(
            "\xF0\x9F\x93\xB0 [news.example] Title - Text (published at 09/03/2026 08:00:00) "
            "(https://news.example/a)"));
        window_->web_data_fetcher()->handle_update(
            core::DisplayMessage::text_with_tag("ADA increased\n", "alert_up"));
    });
    monitor.join();
    ASSERT_TRUE(drain());
    // The plain string loses the link in its last parentheses, gains a blank line and is tagged
    // "system". The DisplayMessage keeps its own text and tag.
    const std::vector<Span> expected = {
        {"\xF0\x9F\x93\xB0 [news.example] Title - Text (published at 09/03/2026 08:00:00)\n\n",
         "system", "#ffffff"},
        {"ADA increased\n", "alert_up", "#008000"},
    };
    EXPECT_EQ(runs_of(*window_->output_area()), expected);

    window_->close();
    // With a timeout of zero there is no time to wait for threads, so true means that close() had
    // already stopped them.
    EXPECT_TRUE(window_->web_data_fetcher()->stop(0ms)); // already ended
}

} // namespace

TEST_F(MainWindowTest, SecondaryWindowsAreCentredModalAndFollowTheTopmostState)
{
    build();
    window_->setGeometry(0, 50, 400, 600);
    struct Case {
        QSize size;
        QPoint expected;
    };
    // A window wider than the main one at the screen's left edge gets a
    // negative offset.
    for (const Case& c : {Case{{201, 101}, {100, 300}}, Case{{601, 300}, {-100, 200}}}) {
        // Created without a parent or window flags, so the parent, modality and visibility checked
        // below are all the work of center_window().
        auto* secondary = new QWidget;
        secondary->setFixedSize(c.size);
        window_->center_window(secondary);
        EXPECT_EQ(secondary->pos(), c.expected) << c.size.width();
        EXPECT_EQ(secondary->parentWidget(), window_.get());
        EXPECT_TRUE(secondary->isWindow());
        EXPECT_EQ(secondary->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(secondary->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(secondary->isVisible());
        delete secondary;
    }
    // The main window is no longer topmost from here on, and a secondary window opened now must
    // not get the flag either.
    window_->toggle_always_on_top();
    auto* normal = new QWidget;
    normal->setFixedSize(100, 100);
    window_->center_window(normal);
    EXPECT_FALSE(normal->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    delete normal;
}
