/*
 * Checks the replies of commands::Commands and the list of jokes it draws from, with fakes
 * standing in for the services, dialogs, clock, drawn numbers and environment variables. A test
 * first sets what the fakes will answer, then calls a method or sends a command text, then
 * compares the reply and what the fakes recorded. A review goes from the command through the file
 * dialog to the service call, and a missing file stops it before that call. Message texts are read
 * again on reload_command_messages, so tests call it after changing the language or the message
 * file.
 */
#include "commands/commands.h"
#include "commands/jokes.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "fakes.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/scripted_random.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace commands_test {
namespace {

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. The curly
// apostrophe is E2 80 99, three bytes, and counts once because 80 and 99 are skipped.
std::size_t code_points(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

TEST(Jokes, FortyEightLinesInTheirFormAndPlaces)
{
    std::set<std::string_view> distinct;
    int plain_apostrophe_lines = 0;
    for (std::string_view line : commands::JOKES) {
        SCOPED_TRACE(std::string(line));
        EXPECT_TRUE(line.starts_with(" ! "));
        // Both bounds are inclusive: the first joke, counted with its leading " ! ", is exactly 37
        // characters long.
        EXPECT_GE(code_points(line), 37u);
        EXPECT_LE(code_points(line), 89u);
        distinct.insert(line);
        // Adds one per line, however many straight apostrophes it holds. The bytes of a curly
        // apostrophe do not match.
        plain_apostrophe_lines += line.find('\'') != std::string_view::npos;
    }
    EXPECT_EQ(distinct.size(), 48u);
    EXPECT_EQ(plain_apostrophe_lines, 1);
    EXPECT_EQ(commands::JOKES[0], " ! Ready to make Windows great again?");
    EXPECT_EQ(commands::JOKES[1], " ! Your wish is my command... within reason.");
    EXPECT_EQ(commands::JOKES[11], " ! Hello, world! And hello to you too!");
    EXPECT_EQ(commands::JOKES[37], " ! I got 99 problems, but helping you ain’t one!");
    EXPECT_EQ(commands::JOKES[47],
              " ! The good news? I’m here to help. The bad news? I can’t fix Mondays.");
}

// Members are built in declaration order, so the fakes must stay above commands, which is
// constructed from them and destroyed before them.
class CommandsTest : public ::testing::Test {
protected:
    TempDir program_dir;
    RecordingServices services;
    FakeDialogs dialogs;
    core::FakeClock clock;
    core::ScriptedRandom random;
    core::FakeEnvironment environment;
    std::ostringstream out;
    commands::Commands commands{services, program_dir.path(), clock, random, environment, out};
};

TEST_F(CommandsTest, GreetingIsTheBuilderGreetingThenTheDrawnJoke)
{
    services.greeting = "Yo!";
    // No number was pushed, and the first joke comes out. Each joke starts with its own space, so
    // the two texts are joined with nothing between them.
    EXPECT_EQ(commands.get_random_greeting(), "Yo! ! Ready to make Windows great again?");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < 48; ++i) {
        // The number is pushed before the call that draws it: 37 gives "Bonjour 37" followed by
        // JOKES[37].
        random.push(i);
        services.greeting = "Bonjour " + std::to_string(i);
        seen.insert(commands.get_random_greeting());
    }
    EXPECT_EQ(seen.size(), 48u);
    EXPECT_TRUE(seen.contains("Bonjour 37 ! I got 99 problems, but helping you ain’t one!"));
}

TEST_F(CommandsTest, ReviewAsksForTheFileWithItsTitleAndFilters)
{
    commands.set_parent_window(&dialogs);
    dialogs.fec_file = "/tmp/export FEC/123456FEC20251231";
    EXPECT_EQ(commands.run_brel_vix(), "FEC file analysis completed, report generated.");
    // Comparing with a one-element list also checks that the dialog was opened once.
    EXPECT_EQ(dialogs.asked,
              std::vector<std::string>{"Select FEC file||FEC file (*.txt *.csv);;All files (*)"});
    // A file without an extension, picked under "All files", is reviewed as given.
    EXPECT_EQ(services.calls,
              std::vector<std::string>{"analyser_fec(/tmp/export FEC/123456FEC20251231)"});
}

TEST_F(CommandsTest, CancelledDialogDoesNotReview)
{
    commands.set_parent_window(&dialogs);
    dialogs.fec_file = std::nullopt;
    EXPECT_EQ(commands.process_command("brelvix"), "No file selected.");
    // An empty path counts as a cancelled dialog, just like no path at all.
    dialogs.fec_file = std::filesystem::path();
    EXPECT_EQ(commands.process_command("brelvix"), "No file selected.");
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(CommandsTest, ReviewWithoutAWindowAsksNobody)
{
    EXPECT_EQ(commands.process_command("brelvix"), "No file selected.");
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(CommandsTest, ReviewErrorIsReportedAfterThePrefix)
{
    commands.set_parent_window(&dialogs);
    dialogs.fec_file = "/tmp/notes.txt";
    // The exception must not leave process_command: its text becomes the end of the reply.
    services.review = [](const std::string&) {
        throw std::runtime_error(
            "Erreur lors de l'importation du fichier FEC : colonne 'JournalCode' absente");
    };
    EXPECT_EQ(commands.process_command("analyse fec"),
              "Error while analyzing the file: Erreur lors de l'importation du fichier FEC : "
              "colonne 'JournalCode' absente");
    // The same texts whatever the language.
    environment.set("KA_LANG", "fr");
    commands.reload_command_messages();
    // Replaces the throwing review, so the next command shows that the earlier error leaves
    // nothing behind.
    services.review = [](const std::string&) {};
    EXPECT_EQ(commands.process_command("brelvix"),
              "FEC file analysis completed, report generated.");
}

TEST_F(CommandsTest, EmptyRepliesListOrHintFallBackEachOnItsOwn)
{
    write_file(program_dir.path() / "json" / "commands_messages.json",
               R"({"en": {"command": {"unrecognized_responses": [], "help_hint": " ?"}},
                   "fr": {"command": {"unrecognized_responses": ["Pardon ?"], "help_hint": ""}}})");
    commands.reload_command_messages();
    // The en list is empty, so the built-in reply is used, but its hint " ?" is kept. In fr it is
    // the reverse: the reply comes from the file and the empty hint gives way to the built-in one.
    EXPECT_EQ(commands.process_command("xyz"), "Command not recognized. ?");
    environment.set("KA_LANG", "fr");
    commands.reload_command_messages();
    EXPECT_EQ(commands.process_command("xyz"), "Pardon ?\n\nTry 'help'.");
}

TEST_F(CommandsTest, CatalogueCallsShareNothing)
{
    commands::CommandCatalog first = commands.get_commands_catalog();
    const commands::CommandCatalog second = commands.get_commands_catalog();
    EXPECT_EQ(first, second);
    // Only first is emptied; second, equal to it until now, remains as the reference for a third
    // call.
    first.no_arg.clear();
    first.special.clear();
    EXPECT_EQ(commands.get_commands_catalog(), second);
}

} // namespace
} // namespace commands_test
