/*
 * Tests the assembled program with its modules loaded from JSON files in a temporary folder, while
 * the clock, random source, environment and platform are test doubles. The fixture writes English
 * and French catalogues, and load() builds a program from them in the language that KA_LANG holds
 * at that moment. The tests then follow that language through separate reloads, start-up and a
 * sign-in driven through the login dialog. They also check the services handed to the main window
 * and what happens when a catalogue or the credentials cannot be used.
 */
#include "app/program.h"
#include "app/startup.h"

#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "gui/gui_fixture.h"
#include "gui/login_dialog.h"
#include "monitors/web_data_fetcher.h"
#include "operations/operations.h"
#include "platform/recording_platform.h"
#include "signin/credentials.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/scripted_random.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// The modules loaded from a program folder whose catalogues tell the two
// languages apart.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gui_test::app();
        ASSERT_TRUE(temp_.isValid());
        const std::filesystem::path json = program_dir() / "json";
        gui_test::write_file(json / "websites.json", R"({"impots": "https://www.impots.gouv.fr"})");
        // The replies have one file per language, while the operations and command messages below
        // keep both languages in one file under "en" and "fr". That is why a change of language
        // shows in config_file() for the replies only.
        gui_test::write_file(json / "responses_config.json",
                             R"({"greetings": {"morning": ["Good morning"]}})");
        gui_test::write_file(json / "responses_config_fr.json",
                             R"({"greetings": {"morning": ["Bonjour"]}})");
        gui_test::write_file(json / "operations_messages.json",
                             R"({"en": {"mail": {"opened": "Mail open"}},
                                 "fr": {"mail": {"opened": "Messagerie ouverte"}}})");
        gui_test::write_file(json / "commands_messages.json",
                             R"({"en": {"command": {"help_hint": "Try help."}},
                                 "fr": {"command": {"help_hint": "Essayez help."}}})");
        // The working folder starts without files; a test that needs credentials writes them here
        // itself.
        std::filesystem::create_directories(working_dir());
    }

    std::filesystem::path program_dir() const
    {
        return std::filesystem::path(temp_.path().toStdString()) / "program";
    }
    std::filesystem::path working_dir() const
    {
        return std::filesystem::path(temp_.path().toStdString()) / "work";
    }

    // The catalogues are read during construction, so a test must set KA_LANG or remove a file
    // before calling this. Later changes to the environment show only after a reload.
    std::unique_ptr<app::Program> load()
    {
        return std::make_unique<app::Program>(app::Seams{clock_, random_, environment_, platform_},
                                              program_dir(), working_dir());
    }

    std::string command_hint(const app::Program& program)
    {
        // The cast is needed because the messages are reached through the non-const commands(). A
        // missing message becomes an empty string, so the comparison in the test fails instead of
        // a null pointer being followed.
        const core::Json* hint =
            const_cast<app::Program&>(program).commands().get_command_msg("help_hint");
        return hint != nullptr ? hint->get<std::string>() : "";
    }

    // These members outlive the program, which each test holds as a local variable and which works
    // with these same objects rather than with copies, as the checks on the environment's address
    // show.
    QTemporaryDir temp_;
    core::FakeClock clock_;
    core::ScriptedRandom random_;
    core::FakeEnvironment environment_;
    platform::RecordingPlatform platform_;
};

// Calls the three reloads one at a time and checks after each that only its own catalogue has
// turned French. A reload that also touched a neighbour, or read the language once at loading,
// would fail here.
TEST_F(ProgramTest, EachReloadTakesItsOwnCatalogueToTheLanguageNowChosen)
{
    const auto program = load();
    ASSERT_EQ(program->responses().LANG(), "en");
    ASSERT_EQ(program->operations().LANG(), "en");
    ASSERT_EQ(command_hint(*program), "Try help.");

    environment_.set("KA_LANG", "fr");
    const gui::LoginServices reloads = program->login_services();
    EXPECT_EQ(reloads.environment, &environment_);
    reloads.reload_config();
    EXPECT_EQ(program->responses().LANG(), "fr");
    EXPECT_EQ(program->responses().config_file(), "responses_config_fr.json");
    // The environment already says French, but the operations and the commands keep the language
    // they were loaded with until their own reload runs.
    EXPECT_EQ(program->operations().LANG(), "en");
    EXPECT_EQ(command_hint(*program), "Try help.");

    reloads.reload_operations_messages();
    EXPECT_EQ(program->operations().LANG(), "fr");
    EXPECT_EQ(program->operations().get_msg("mail", "opened"), "Messagerie ouverte");
    EXPECT_EQ(command_hint(*program), "Try help.");

    reloads.reload_command_messages();
    EXPECT_EQ(command_hint(*program), "Essayez help.");
}

TEST_F(ProgramTest, LoadingFollowsTheLanguageInheritedFromTheEnvironment)
{
    // Given in capitals on purpose: the modules must report "fr", so the value has to be matched
    // without regard to case.
    environment_.set("KA_LANG", "FR");
    const auto program = load();
    EXPECT_EQ(program->responses().LANG(), "fr");
    EXPECT_EQ(program->operations().LANG(), "fr");
    EXPECT_EQ(command_hint(*program), "Essayez help.");
}

TEST_F(ProgramTest, AMissingWebSiteCatalogueStopsTheStart)
{
    // SetUp has just written this file, so its absence is the only difference from a folder that
    // loads.
    std::filesystem::remove(program_dir() / "json" / "websites.json");
    EXPECT_THROW(load(), operations::StartupError);
}

// Takes the window's services apart and tries them one by one against the program that supplied
// them. These checks come before the window is built, because the services are then moved into it.
TEST_F(ProgramTest, TheWindowIsWiredToTheInterpreterTheRepliesAndTheMonitors)
{
    const auto program = load();
    gui::MainGUI::Services services = program->window_services();
    EXPECT_EQ(services.working_dir, working_dir());
    EXPECT_EQ(services.environment, &environment_);

    // The interpreter answers: "mail" opens the mail program through the platform.
    services.process_command("mail");
    EXPECT_EQ(platform_.calls_of(platform::CallKind::ComposeMail).size(), 1U);

    // The callback ignores its messages, since only the creation of a fetcher is tested here.
    auto fetcher = services.make_web_data_fetcher([](const core::DisplayMessage&) {});
    ASSERT_NE(fetcher, nullptr);

    // The palette lists the interpreter's own catalogue.
    ASSERT_TRUE(services.get_commands_catalog);
    const gui::CommandsCatalog listed = services.get_commands_catalog();
    const commands::CommandCatalog own = program->commands().get_commands_catalog();
    // The sizes are compared, and the list is shown not to be empty, with ASSERT, because calling
    // front() on an empty list below would be undefined.
    ASSERT_EQ(listed.no_arg.size(), own.no_arg.size());
    ASSERT_EQ(listed.with_arg.size(), own.with_arg.size());
    ASSERT_FALSE(own.with_arg.empty());
    EXPECT_EQ(listed.with_arg.front().placeholder, own.with_arg.front().placeholder);
    EXPECT_EQ(listed.special, own.special);

    gui::MainGUI window(std::move(services));
    program->set_parent_window(window);
    // The interpreter is given the window's dialogs object, not the window itself, so this address
    // can be compared only once the window exists.
    EXPECT_EQ(program->commands().PARENT_WINDOW(), &window.dialogs());
}

TEST_F(ProgramTest, SigningInThroughTheDialogSwitchesEveryCatalogueAndRecordsTheUser)
{
    // The credentials lie in the working folder only.
    const core::Json credentials = {
        {"iterations", 3},
        {"users",
         {{{"user", "ADMIN"},
           {"salt_hex", "00ff10"},
           {"hash_hex", signin::derive_key_hex("s3cret", "00ff10", 3)}}}}};
    // The stored hash is derived with the same salt and iteration count as the entry states, so
    // typing "s3cret" must reproduce it.
    gui_test::write_file(working_dir() / app::kCredentialsFile, credentials.dump());
    // A user name is already present, so the check at the end proves that signing in replaces it
    // and does not merely fill a gap.
    environment_.set("KA_CURRENT_USER", "inherited");
    const auto program = load();
    gui::MainGUI window(program->window_services());
    program->set_parent_window(window);

    app::Startup::Services services;
    services.environment = &environment_;
    services.load_credentials = [this] {
        return signin::load_json_resource(app::kCredentialsFile, program_dir(), working_dir());
    };
    // The dialog gets the reload functions of this very program, which is how the language chosen
    // in it reaches the catalogues checked at the end.
    services.run_login_dialog = [&program](QWidget* master, const core::Json& creds, int max) {
        return gui::run_login_dialog(master, creds, max, program->login_services());
    };
    std::vector<std::string> boxes;
    services.show_error = [&boxes](QWidget*, const std::string& title, const std::string& text) {
        boxes.push_back(title + "|" + text);
    };
    app::Startup startup(window, std::move(services));

    // The user types a name with blanks and capitals, the password, chooses
    // French and presses Return.
    QTimer driver;
    bool driven = false;
    // The dialog blocks show_login_or_exit() in its own event loop, so the typing has to come from
    // a timer that fires inside that loop. Ticks before the dialog is visible do nothing, and so
    // do those after it has been driven once.
    QObject::connect(&driver, &QTimer::timeout, [&driven, &window] {
        auto* dialog = dynamic_cast<gui::LoginDialog*>(QApplication::activeModalWidget());
        if (driven || dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        // Set before the fields are touched, so that a tick arriving while the key press is
        // handled cannot type a second time.
        driven = true;
        EXPECT_FALSE(window.isVisible());
        dialog->ent_user()->setText(QStringLiteral(" Admin "));
        dialog->ent_pass()->setText(QStringLiteral("s3cret"));
        dialog->cmb_lang()->setCurrentIndex(dialog->cmb_lang()->findText("Français"));
        QTest::keyClick(dialog->ent_pass(), Qt::Key_Return);
    });
    // Must start before the blocking call below; afterwards there would be no chance to start it.
    driver.start(5);

    EXPECT_TRUE(startup.show_login_or_exit());
    // Guards against a true result reached without the dialog ever having been filled in.
    EXPECT_TRUE(driven);
    EXPECT_TRUE(boxes.empty());
    // The name is stored as "ADMIN" and typed as " Admin ", yet "admin" is recorded: blanks are
    // trimmed and case is ignored.
    EXPECT_EQ(environment_.get("KA_CURRENT_USER"), "admin");
    EXPECT_EQ(environment_.get("KA_LANG"), "fr");
    EXPECT_EQ(program->responses().LANG(), "fr");
    EXPECT_EQ(program->operations().LANG(), "fr");
    EXPECT_EQ(command_hint(*program), "Essayez help.");
}

// Credentials that are absent and credentials that do not parse must end alike: one error box, no
// login dialog and a false result.
TEST_F(ProgramTest, UnusableCredentialsGiveTheBoxAndNoDialog)
{
    const auto program = load();
    gui::MainGUI window(program->window_services());
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no file in either place
    };
    const Case cases[] = {{"missing", std::nullopt}, {"not JSON", "{\"users\": ["}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case left behind; removing a file that does not exist is not an
        // error.
        std::filesystem::remove(working_dir() / app::kCredentialsFile);
        if (c.file) {
            gui_test::write_file(working_dir() / app::kCredentialsFile, *c.file);
        }
        app::Startup::Services services;
        services.environment = &environment_;
        services.load_credentials = [this] {
            return signin::load_json_resource(app::kCredentialsFile, program_dir(), working_dir());
        };
        bool dialog_opened = false;
        // Stands in for the dialog and only notes that it was asked for; the empty result would
        // mean that nobody signed in.
        services.run_login_dialog = [&dialog_opened](QWidget*, const core::Json&, int) {
            dialog_opened = true;
            return std::optional<core::Json>();
        };
        std::vector<std::string> boxes;
        services.show_error = [&boxes](QWidget*, const std::string& title,
                                       const std::string& text) {
            boxes.push_back(title + "|" + text);
        };
        app::Startup startup(window, std::move(services));
        EXPECT_FALSE(startup.show_login_or_exit());
        EXPECT_FALSE(dialog_opened);
        ASSERT_EQ(boxes.size(), 1U);
        // rfind with position 0 tries the start of the string only, so this is a prefix test on
        // the title and text joined by "|". The rest of the message may vary with the cause, but
        // must name the file.
        EXPECT_EQ(boxes[0].rfind("Erreur|Credentials introuvables: ", 0), 0U) << boxes[0];
        EXPECT_NE(boxes[0].find("credentials.json"), std::string::npos) << boxes[0];
    }
}

} // namespace
