#include "app/program.h"

#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "gui/gui_fixture.h"
#include "monitors/web_data_fetcher.h"
#include "operations/operations.h"
#include "platform/recording_platform.h"

#include <gtest/gtest.h>

#include <memory>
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

    std::unique_ptr<app::Program> load()
    {
        return std::make_unique<app::Program>(app::Seams{clock_, random_, environment_, platform_},
                                              program_dir(), working_dir());
    }

    std::string command_hint(const app::Program& program)
    {
        const core::Json* hint =
            const_cast<app::Program&>(program).commands().get_command_msg("help_hint");
        return hint != nullptr ? hint->get<std::string>() : "";
    }

    QTemporaryDir temp_;
    core::FakeClock clock_;
    core::ScriptedRandom random_;
    core::FakeEnvironment environment_;
    platform::RecordingPlatform platform_;
};

TEST_F(ProgramTest, EachReloadTakesItsOwnCatalogueToTheLanguageNowChosen)
{
    const auto program = load();
    ASSERT_EQ(program->responses().LANG(), "en");
    ASSERT_EQ(program->operations().LANG(), "en");
    ASSERT_EQ(command_hint(*program), "Try help.");

    environment_.set("KA_LANG", "fr");
    const app::Reloads reloads = program->reloads();
    reloads.reload_config();
    EXPECT_EQ(program->responses().LANG(), "fr");
    EXPECT_EQ(program->responses().config_file(), "responses_config_fr.json");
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
    environment_.set("KA_LANG", "FR");
    const auto program = load();
    EXPECT_EQ(program->responses().LANG(), "fr");
    EXPECT_EQ(program->operations().LANG(), "fr");
    EXPECT_EQ(command_hint(*program), "Essayez help.");
}

TEST_F(ProgramTest, AMissingWebSiteCatalogueStopsTheStart)
{
    std::filesystem::remove(program_dir() / "json" / "websites.json");
    EXPECT_THROW(load(), operations::StartupError);
}

TEST_F(ProgramTest, TheWindowIsWiredToTheInterpreterTheRepliesAndTheMonitors)
{
    const auto program = load();
    gui::MainGUI::Services services = program->window_services();
    EXPECT_EQ(services.working_dir, working_dir());
    EXPECT_EQ(services.environment, &environment_);

    // The interpreter answers: "mail" opens the mail program through the platform.
    services.process_command("mail");
    EXPECT_EQ(platform_.calls_of(platform::CallKind::ComposeMail).size(), 1U);

    auto fetcher = services.make_web_data_fetcher([](const core::DisplayMessage&) {});
    ASSERT_NE(fetcher, nullptr);

    gui::MainGUI window(std::move(services));
    program->set_parent_window(window);
    EXPECT_EQ(program->commands().PARENT_WINDOW(), &window.dialogs());
}

} // namespace
