/*
 * Takes the program's start from the folder claim and the sign-in through to the event loop, with
 * no real dialog, loop or delay. The fixture hands `Startup` callbacks that record what was asked
 * of them and answer with values a test sets beforehand. A test then calls start() and compares
 * the status with the recorded calls and the state of the window. Simulated time moves inside the
 * fake event loop, which is called from within run(), so a test that needs the splash to finish
 * drives it from there.
 */
#include "app/startup.h"

#include "gui/gui_fixture.h"
#include "gui/splash_screen.h"
#include "monitors/web_data_fetcher.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/fake_timers.h"
#include "support/scripted_random.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct ErrorBox {
    QWidget* parent;
    std::string title;
    std::string text;
};

// The start with everything outside faked: the credentials, the sign-in
// dialog, the error boxes and the event loop, on simulated time.
class StartupTest : public ::testing::Test {
protected:
    // The window gets the fakes by address, so they have to outlive it. The language is set before
    // a window is built, and the tests later expect "fr" from both the splash and the window.
    void SetUp() override
    {
        gui_test::app();
        ASSERT_TRUE(home_.isValid());
        environment_.set("KA_LANG", "fr");
        window_services_.clock = &clock_;
        window_services_.random = &random_;
        window_services_.environment = &environment_;
        window_services_.working_dir = home_.path().toStdString();
        window_services_.get_greeting = [] { return std::string("Bonjour"); };
        window_services_.process_command = [](const std::string& line) { return line; };
        window_services_.timers = &timers_;
    }

    // Builds a fresh set on each call, so a test can change one callback before handing it over.
    // The lambdas read the fixture's members when they are called: an answer may be replaced until
    // then, and window_ has to exist before the dialog is opened.
    app::Startup::Services services()
    {
        app::Startup::Services s;
        s.environment = &environment_;
        s.load_credentials = [this] {
            if (!credentials_) {
                throw std::runtime_error("json/credentials.json not found");
            }
            return *credentials_;
        };
        s.run_login_dialog = [this](QWidget* master, const core::Json& credentials,
                                    int max_attempts) {
            dialog_runs_.push_back({master, credentials, max_attempts});
            window_visible_during_dialog_ = window_->isVisible();
            return dialog_result_;
        };
        s.show_error = [this](QWidget* parent, const std::string& title, const std::string& text) {
            boxes_.push_back({parent, title, text});
        };
        s.make_splash = [this] {
            gui::SplashScreen::Services splash;
            splash.clock = &clock_;
            splash.environment = &environment_;
            splash.timers = &timers_;
            splash.working_dir = home_.path().toStdString();
            splash.out = &splash_out_;
            splash.screen = QSize(1280, 1024);
            return std::make_unique<gui::SplashScreen>(std::move(splash));
        };
        s.exec = [this] {
            exec_runs_ = true;
            return event_loop_();
        };
        // Only notes the status and stops nothing; the test's own event loop decides whether it
        // returns that value.
        s.exit = [this](int status) { exit_status_ = status; };
        return s;
    }

    // The window comes first because the start is built on a reference to it. A test that calls
    // this twice resets startup_ and then window_ in between; otherwise the old window would be
    // destroyed while the start built on it was still alive.
    int start()
    {
        window_ = std::make_unique<gui::MainGUI>(window_services_);
        startup_ = std::make_unique<app::Startup>(*window_, services());
        return startup_->run();
    }

    // Steps the clock and the timers together until the splash is gone or
    // the time is up; notes whether the window showed while it was there.
    void play_splash(std::chrono::milliseconds limit = 3s)
    {
        // The clock moves before the timers, so a callback that fires in a step already reads that
        // step's time. One jump of 3 s would let the early callbacks see the final time.
        for (auto done = 0ms; done < limit && startup_->splash() != nullptr; done += 1ms) {
            // Sampled before the step, while the splash is known to exist: a window shown in the
            // very step that removes the splash does not count. Once true, it stays true.
            window_shown_under_splash_ = window_shown_under_splash_ || window_->isVisible();
            clock_.advance(1ms);
            timers_.advance(1ms);
        }
    }

    struct DialogRun {
        QWidget* master;
        core::Json credentials;
        int max_attempts;
    };

    QTemporaryDir home_;
    core::FakeClock clock_;
    core::ScriptedRandom random_;
    core::FakeEnvironment environment_;
    gui::FakeTimers timers_;
    std::ostringstream splash_out_;
    gui::MainGUI::Services window_services_;

    std::optional<core::Json> credentials_ = core::Json{{"users", core::Json::array()}};
    std::optional<core::Json> dialog_result_ = core::Json{{"user", "admin"}};
    std::function<int()> event_loop_ = [] { return 0; };

    std::vector<DialogRun> dialog_runs_;
    std::vector<ErrorBox> boxes_;
    bool window_visible_during_dialog_ = false;
    bool window_shown_under_splash_ = false;
    bool exec_runs_ = false;
    std::optional<int> exit_status_;

    // Declared after the fakes and in this order, because destruction runs backwards: the start,
    // then the window, then the fakes they were given.
    std::unique_ptr<gui::MainGUI> window_;
    std::unique_ptr<app::Startup> startup_;
};

TEST_F(StartupTest, WithoutASignInTheProgramEndsWithStatusZero)
{
    struct Case {
        const char* name;
        bool credentials_readable;
        std::optional<core::Json> dialog_result;
        bool dialog_opened;
        std::vector<std::string> box_texts;
    };
    // The first case carries a valid dialog answer, so its failure comes from the credentials
    // alone. The second expects no box.
    const Case cases[] = {
        {"credentials missing",
         false,
         core::Json{{"user", "admin"}},
         false,
         {"Credentials introuvables: json/credentials.json not found"}},
        {"cancelled, closed or attempts used up", true, std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        credentials_.reset();
        if (c.credentials_readable) {
            credentials_ = core::Json{{"users", core::Json::array()}};
        }
        dialog_result_ = c.dialog_result;
        dialog_runs_.clear();
        boxes_.clear();
        exec_runs_ = false;
        // A value from outside that must survive, since the user's name is written to the
        // environment only after a sign-in.
        environment_.set("KA_CURRENT_USER", "inherited");

        EXPECT_EQ(start(), 0);
        EXPECT_EQ(dialog_runs_.size(), c.dialog_opened ? 1U : 0U);
        std::vector<std::string> texts;
        for (const ErrorBox& box : boxes_) {
            EXPECT_EQ(box.title, "Erreur");
            EXPECT_EQ(box.parent, window_.get());
            texts.push_back(box.text);
        }
        EXPECT_EQ(texts, c.box_texts);
        EXPECT_FALSE(exec_runs_);
        EXPECT_EQ(startup_->splash(), nullptr);
        EXPECT_FALSE(window_->isVisible());
        EXPECT_EQ(window_->output_area(), nullptr);
        EXPECT_EQ(environment_.get("KA_CURRENT_USER"), "inherited");
        startup_.reset();
        window_.reset();
    }
}

TEST_F(StartupTest, ASecondCopyOnTheWorkingFolderStopsBeforeTheSignIn)
{
    window_ = std::make_unique<gui::MainGUI>(window_services_);
    // start() takes services() as it stands, so the claim is added here by hand. Its answer is the
    // refusal text, shown word for word, and unlike a missing sign-in it ends with status 1.
    app::Startup::Services with_claim = services();
    with_claim.claim_working_folder = [] {
        return std::optional<std::string>("Korvani Agent est déjà ouvert");
    };
    startup_ = std::make_unique<app::Startup>(*window_, std::move(with_claim));

    EXPECT_EQ(startup_->run(), 1);

    ASSERT_EQ(boxes_.size(), 1U);
    EXPECT_EQ(boxes_[0].title, "Erreur");
    EXPECT_EQ(boxes_[0].text, "Korvani Agent est déjà ouvert");
    EXPECT_TRUE(dialog_runs_.empty());
    EXPECT_FALSE(exec_runs_);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(StartupTest, SignInOverTheHiddenWindowWithTheCredentialsAndThreeAttempts)
{
    credentials_ = core::Json{{"iterations", 1}, {"users", {{{"user", "admin"}}}}};
    start();
    ASSERT_EQ(dialog_runs_.size(), 1U);
    EXPECT_EQ(dialog_runs_[0].master, window_.get());
    EXPECT_EQ(dialog_runs_[0].credentials, *credentials_);
    EXPECT_EQ(dialog_runs_[0].max_attempts, 3);
    EXPECT_FALSE(window_visible_during_dialog_);
}

TEST_F(StartupTest, SuccessShowsTheBuiltWindowAfterTheSplashAndGreets)
{
    environment_.set("KA_CURRENT_USER", "someone else");
    dialog_result_ = core::Json{{"user", "oska"}};
    bool splash_seen = false;
    std::optional<std::string> user_when_splash_built;
    // Called within run() while the splash is up. splash_seen is a local taken by reference, which
    // holds because start() returns before it goes out of scope.
    event_loop_ = [this, &splash_seen] {
        splash_seen = startup_->splash() != nullptr && startup_->splash()->isVisible();
        EXPECT_EQ(startup_->splash()->lang(), "fr");
        play_splash();
        return 0;
    };
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(splash_seen);
    EXPECT_FALSE(window_shown_under_splash_);
    EXPECT_EQ(environment_.get("KA_CURRENT_USER"), "oska");
    EXPECT_EQ(startup_->splash(), nullptr);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->ready_to_show);
    ASSERT_NE(window_->output_area(), nullptr);
    EXPECT_EQ(window_->lang(), "fr");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(exit_status_.has_value());
    // Typing goes to the command line at once.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_EQ(QApplication::focusWidget(), window_->input_entry());

    // The welcome is the first thing typed into the pane.
    ASSERT_TRUE(timers_.run_until(
        [this] { return window_->message_queue().empty() && !window_->animation_in_progress(); },
        10min));
    const std::string pane = gui_test::pane_text(*window_->output_area());
    // rfind from position 0 matches only at the very beginning, so nothing may precede the
    // greeting. The last digit of the seconds is left out because the splash has used up simulated
    // time: 09:00:00 to 09:00:09 match.
    EXPECT_EQ(
        pane.rfind("Bonjour Oska L! Ready to get started?\nIt's currently 05/01/2026 09:00:0", 0),
        0U)
        << pane;
}

TEST_F(StartupTest, AWindowThatCannotBeBuiltGivesABoxAndStatusOne)
{
    window_services_.make_web_data_fetcher =
        [](gui::MainGUI::DisplayCallback) -> std::unique_ptr<monitors::WebDataFetcherGUI> {
        throw std::runtime_error("no network stack");
    };
    // The loop ends with the status asked for, or with 0 when closing the
    // box ended it on its own first.
    for (const bool loop_keeps_the_status : {true, false}) {
        SCOPED_TRACE(loop_keeps_the_status);
        boxes_.clear();
        exit_status_.reset();
        event_loop_ = [this, loop_keeps_the_status] {
            play_splash();
            // Read after play_splash(), because the failing build runs from the timers it
            // advances. With false the loop answers 0 although 1 was asked for, and run() must
            // still return 1.
            return loop_keeps_the_status ? exit_status_.value_or(0) : 0;
        };
        EXPECT_EQ(start(), 1);
        EXPECT_EQ(exit_status_, 1);
        ASSERT_EQ(boxes_.size(), 1U);
        EXPECT_EQ(boxes_[0].title, "Erreur");
        EXPECT_EQ(boxes_[0].text,
                  "La fenêtre principale n'a pas pu être construite : no network stack");
        EXPECT_FALSE(window_->isVisible());
        EXPECT_FALSE(window_->ready_to_show);
        startup_.reset();
        window_.reset();
    }
}

TEST_F(StartupTest, AFailingWelcomeLeavesAWorkingWindow)
{
    // A failing greeting costs only the welcome: no message is queued, no box appears and no exit
    // is asked for.
    window_services_.get_greeting = []() -> std::string {
        throw std::runtime_error("greeting template names {weekday2}");
    };
    event_loop_ = [this] {
        play_splash();
        return 0;
    };
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->ready_to_show);
    EXPECT_TRUE(window_->message_queue().empty());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(exit_status_.has_value());
}

TEST_F(StartupTest, AnEventLoopEndedDuringTheSplashBuildsNothing)
{
    event_loop_ = [this] {
        // One jump of 300 ms stops short of the splash's end, so the build that follows the splash
        // has not begun.
        clock_.advance(300ms);
        timers_.advance(300ms);
        return 0;
    };
    EXPECT_EQ(start(), 0);
    ASSERT_NE(startup_->splash(), nullptr);
    // Destroying the start with its splash still up has to cancel what was scheduled, as a timer
    // left pending could fire into destroyed objects. The window is kept for the checks below.
    startup_.reset();
    EXPECT_EQ(window_->output_area(), nullptr);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(timers_.pending(), 0U);
}

} // namespace
