/*
 * Checks which operation a typed line reaches, with which argument, and what the user gets back.
 * Each table of cases goes through check(), which runs the lines on the fixture's Commands and
 * compares the reply and the calls logged by RecordingServices. The cases also fix the precedence
 * of matches: a client keyword wins over the rest, an alias wins over a command that begins it,
 * and a bare key found in both tables takes the one without argument. Lines share one interpreter,
 * so a started task carries over to the next line.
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

#include <sstream>

namespace commands_test {
namespace {

// The built-in answer, given because the program folder holds no message file unless a test writes
// one.
const std::string kNotRecognized = "Command not recognized.\n\nTry 'help'.";
// Built from the same tables as the interpreter's answer, so these tests only show that a line
// leads to the help; its wording is pinned by the catalogue tests.
const std::string kHelp = commands::help_text(commands::build_command_maps());

// One typed line, its exact reply and the operations expected, in order. Replies of the form
// ERR[...] and greetings go with empty calls, because RecordingServices does not log
// get_error_response or get_greeting.
struct Case {
    std::string line;
    std::string reply;
    std::vector<std::string> calls;
};

// The interpreter over recording services, with no message catalogue (the
// built-in texts answer), a fixed clock and scripted draws.
class DispatchTest : public ::testing::Test {
protected:
    // The body runs once all members are constructed, so `dialogs` and `commands` can be used here
    // although they are declared further down.
    DispatchTest() { commands.set_parent_window(&dialogs); }

    void add_client(const std::string& label)
    {
        // The client is stored under its normalised label, which is why "LEFÈVRE" and "lefevre"
        // both find the one added as "Lefèvre".
        services.index.insert(operations::_normalize_text(label), label, "/clients/" + label);
    }

    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE("line: \"" + c.line + "\"");
            // Cleared before each line, so a case sees only its own calls.
            services.calls.clear();
            EXPECT_EQ(commands.process_command(c.line), c.reply);
            EXPECT_EQ(services.calls, c.calls);
        }
    }

    TempDir program_dir;
    RecordingServices services;
    FakeDialogs dialogs;
    // Task times are counted from 09:00:00, and time moves only when a test advances the clock.
    core::FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    core::ScriptedRandom random;
    core::FakeEnvironment environment;
    std::ostringstream out;
    // Declared last because it is built from the members above.
    commands::Commands commands{services, program_dir.path(), clock, random, environment, out};
};

TEST_F(DispatchTest, ClientKeywordWinsOverEveryTableAndIsPassedAsTyped)
{
    // Most of these labels would mean something else without the client: "docu" is a table key,
    // "Plan B" fits the command "plan", and "start task x" would start a task.
    for (const char* label :
         {"Lefèvre", "help", "Hello", "agent", "docu", "Plan B", "start task x"}) {
        add_client(label);
    }
    // The lookup ignores case, accents and the length of inner spaces, but the operation receives
    // the typed text with only its ends trimmed: "Plan   B" finds "Plan B" and is passed on with
    // its three spaces.
    check({
        {"Lefèvre", "open_da_folder[Lefèvre]", {"open_da_folder(Lefèvre)"}},
        {"  LEFÈVRE \t", "open_da_folder[LEFÈVRE]", {"open_da_folder(LEFÈVRE)"}},
        // The client row "lefevre" would pass the upper-case name instead.
        {"lefevre", "open_da_folder[lefevre]", {"open_da_folder(lefevre)"}},
        {"Help", "open_da_folder[Help]", {"open_da_folder(Help)"}},
        {"HELLO", "open_da_folder[HELLO]", {"open_da_folder(HELLO)"}},
        {"Agent", "open_da_folder[Agent]", {"open_da_folder(Agent)"}},
        {"DOCU", "open_da_folder[DOCU]", {"open_da_folder(DOCU)"}},
        {"Plan   B", "open_da_folder[Plan   B]", {"open_da_folder(Plan   B)"}},
        {"Start Task  X", "open_da_folder[Start Task  X]", {"open_da_folder(Start Task  X)"}},
    });
    // "Start Task  X" went to the client, so no task may have been started on the way.
    EXPECT_EQ(commands.current_task(), nullptr);
}

TEST_F(DispatchTest, AliasGroupsMatchTheWholeLineWithOrWithoutAccents)
{
    // The review asks the window for its file, so each review line below must pass on this path.
    dialogs.fec_file = "/data/fec.txt";
    const std::string reviewed = "FEC file analysis completed, report generated.";
    // Case is ignored, but accents are not stripped: "modele" and "Modèle" match while "modéle"
    // does not. The whole line has to match, so "help me" is refused although "help" is an alias.
    check({
        {"brelvix", reviewed, {"analyser_fec(/data/fec.txt)"}},
        {"Brel Vix", reviewed, {"analyser_fec(/data/fec.txt)"}},
        {"ANALYSER FEC", reviewed, {"analyser_fec(/data/fec.txt)"}},
        {"analyse fec", reviewed, {"analyser_fec(/data/fec.txt)"}},
        {"modele", "open_folder[modele]", {"open_folder(modele)"}},
        {"MODÈLES", "open_folder[modele]", {"open_folder(modele)"}},
        {"Modèle", "open_folder[modele]", {"open_folder(modele)"}},
        {"modéle", kNotRecognized, {}},
        {"modèle da", "open_folder[modele da]", {"open_folder(modele da)"}},
        // An alias before the command "da" that begins it.
        {"DA Modèle", "open_folder[modele da]", {"open_folder(modele da)"}},
        {"note de synthèse", "open_file[note synthese]", {"open_file(note synthese)"}},
        {"NOTE-SYNTHESE", "open_file[note synthese]", {"open_file(note synthese)"}},
        {"synthèse", "open_file[note synthese]", {"open_file(note synthese)"}},
        {"synthèse  note", kNotRecognized, {}},
        {"accès", "open_file[codes]", {"open_file(codes)"}},
        {"Code", "open_file[codes]", {"open_file(codes)"}},
        {"korvani agent", "open_folder[agent]", {"open_folder(agent)"}},
        {"suivis mail", "open_file[suivi mails]", {"open_file(suivi mails)"}},
        {"PF", "open_file[portefeuille]", {"open_file(portefeuille)"}},
        {"To Do List", "open_file[to do]", {"open_file(to do)"}},
        {"todo", "open_file[to do]", {"open_file(to do)"}},
        {"tdl korva", "open_file[to do korvani]", {"open_file(to do korvani)"}},
        {"help", kHelp, {}},
        {"help ", kHelp, {}},
        {"?", kHelp, {}},
        {"Commands", kHelp, {}},
        {"help me", kNotRecognized, {}},
    });
}

TEST_F(DispatchTest, CommandsWithoutArgumentMatchTheWholeLowerCaseLine)
{
    // Inner spaces count here: "acd tt" matches and "acd  tt" does not. The operation receives the
    // argument from the table, not the typed text, so "Nord Est" opens "NORD EST". With no client
    // added, the client rows are reached through the table.
    check({
        {"DOCU", "open_folder[docu]", {"open_folder(docu)"}},
        {"  docu  ", "open_folder[docu]", {"open_folder(docu)"}},
        {"acd tt", "launch[acd_tt]", {"launch(acd_tt)"}},
        {"acd  tt", kNotRecognized, {}},
        {"bal gene", "launch[balance gene]", {"launch(balance gene)"}},
        {"update todo", "launch[update_formula]", {"launch(update_formula)"}},
        {"xl", "launch[excel]", {"launch(excel)"}},
        {"dir file", "list_json_files[]", {"list_json_files()"}},
        {"dir folder", "list_json_folders[]", {"list_json_folders()"}},
        {"editer balances", "editer_balances[]", {"editer_balances()"}},
        {"mail", "open_mail[]", {"open_mail()"}},
        {"pcg", "open_website[pcg]", {"open_website(pcg)"}},
        {"vba", "open_website[vba]", {"open_website(vba)"}},
        {"script", "open_folder[scripts]", {"open_folder(scripts)"}},
        {"camille", "open_folder[camille]", {"open_folder(camille)"}},
        {"maxime", "open_website[maxime]", {"open_website(maxime)"}},
        {"Nord Est", "open_da_folder[NORD EST]", {"open_da_folder(NORD EST)"}},
        {"saint jean", "open_da_folder[SAINT JEAN]", {"open_da_folder(SAINT JEAN)"}},
        {"vernet", "open_da_folder[VERNET]", {"open_da_folder(VERNET)"}},
        {"vernét", kNotRecognized, {}},
        {"silae", "edge[silae]", {"open_website_edge(silae)"}},
        // Keys of both tables: bare, the site opens.
        {"claude", "open_website[claude]", {"open_website(claude)"}},
        {"GPT", "open_website[gpt]", {"open_website(gpt)"}},
        {"deep", "open_website[deep]", {"open_website(deep)"}},
        {"google", "ERR[Please provide a prompt for Google.]", {}},
    });
}

TEST_F(DispatchTest, CommandsWithArgumentMatchByPrefixAndKeepTheArgumentAsTyped)
{
    // A line matches when it starts with a key, even in the middle of a word, and the argument is
    // what follows the first run of white space. "data room" therefore matches "da" and opens
    // "room", while "dance" matches too but has no second word and gets the error. A tab or a
    // no-break space separates as well as a space does, and inner spaces and case of the argument
    // are kept.
    check({
        {"gpt Bonjour à tous",
         "open_service_with_prompt[Bonjour à tous|gpt]",
         {"open_service_with_prompt(Bonjour à tous|gpt)"}},
        {"Claude hello",
         "open_service_with_prompt[hello|claude]",
         {"open_service_with_prompt(hello|claude)"}},
        {"DEEP Think  Twice",
         "open_service_with_prompt[Think  Twice|deep]",
         {"open_service_with_prompt(Think  Twice|deep)"}},
        {"mistral\tSalut",
         "open_service_with_prompt[Salut|mistral]",
         {"open_service_with_prompt(Salut|mistral)"}},
        {"dance", "ERR[You must specify the name of the folder to open]", {}},
        {"data room", "open_da_folder[room]", {"open_da_folder(room)"}},
        {"da Boulangerie Centrale",
         "open_da_folder[Boulangerie Centrale]",
         {"open_da_folder(Boulangerie Centrale)"}},
        {"folder  Mes   Docs", "open_folder[Mes   Docs]", {"open_folder(Mes   Docs)"}},
        {"folder\u00a0Mes Docs  ", "open_folder[Mes Docs]", {"open_folder(Mes Docs)"}},
        {"file bilan 2025", "open_file[bilan 2025]", {"open_file(bilan 2025)"}},
        {"py", "ERR[Veuillez spécifier le nom du script à lancer.]", {}},
        {"py backup", "launch[backup]", {"launch(backup)"}},
        {"reporting", "ERR[You must specify the name of the file to open]", {}},
        {"reporting Dupré", "open_reporting[Dupré]", {"open_reporting(Dupré)"}},
        {"tva", "ERR[You must specify the name of the file to open]", {}},
        {"TVA Dupré", "open_tva[Dupré]", {"open_tva(Dupré)"}},
        {"web", "ERR[You must specify the name of the website to open.]", {}},
        {"web Impots", "open_website[Impots]", {"open_website(Impots)"}},
        {"plan", "ERR[You must specify the name of the task to plan]", {}},
        {"plan Revoir la TVA",
         "new_planned_task[Revoir la TVA]",
         {"new_planned_task(Revoir la TVA)"}},
        {"planning demain", "new_planned_task[demain]", {"new_planned_task(demain)"}},
        {"perplexity", "ERR[Please provide a prompt for Perplexity.]", {}},
        // The catalogue's special texts are no commands.
        {"search file docs report.pdf", kNotRecognized, {}},
        {"list docs", kNotRecognized, {}},
        {"", "ERR[Please enter a command]", {}},
        {" \t ", "ERR[Please enter a command]", {}},
    });
}

TEST_F(DispatchTest, PlannedTaskIsOwnedByTheWindowSetAtTheTime)
{
    // A second interpreter is needed because the fixture's constructor has already given
    // `commands` a window. The window is read at each command, so setting it later affects the
    // next task.
    commands::Commands fresh{services, program_dir.path(), clock, random, environment, out};
    fresh.process_command("plan A");
    EXPECT_EQ(services.planned_window, nullptr);
    fresh.set_parent_window(&dialogs);
    fresh.process_command("plan B");
    EXPECT_EQ(services.planned_window, &dialogs);
}

TEST_F(DispatchTest, TypedTaskStartsReplacesAndEndsOnTheClock)
{
    // The key "start task" also matches by prefix, so "start tasks B" below starts "B". The name
    // keeps its inner double space and loses the trailing one.
    check({
        {"end task", "No task is currently running.", {}},
        {"start task", "ERR[Please specify the task name after 'start task']", {}},
        {"start task   ", "ERR[Please specify the task name after 'start task']", {}},
        {"Start Task Write  report ", "Task 'Write  report' started.", {}},
    });
    clock.advance(std::chrono::seconds(90));
    // Starting a task while another runs replaces it silently: the output below has no end line
    // for "Write  report".
    check({{"start tasks B", "Task 'B' started.", {}}});
    // 12 * 60 + 36 = 756 seconds, and 756 / 60 = 12.60 minutes. Added to the start at 09:01:30,
    // this gives the end time 09:14:06.
    clock.advance(std::chrono::seconds(12 * 60 + 36));
    check({
        {"end tasks please", "Task 'B' ended. Duration: 12.60 minutes.", {}},
        {"end task", "No task is currently running.", {}},
    });
    EXPECT_EQ(out.str(), "Task 'Write  report' started at 09:00:00.\n"
                         "Task 'B' started at 09:01:30.\n"
                         "Task 'B' ended at 09:14:06 with a duration of 12.60 minutes.\n");
}

TEST_F(DispatchTest, TaskEndedAtOnceShowsAnEmptyDuration)
{
    // The clock does not move between the two lines, so the duration is zero and the reply has
    // nothing between its two spaces.
    check({
        {"start task Quick", "Task 'Quick' started.", {}},
        {"end task", "Task 'Quick' ended. Duration:  minutes.", {}},
    });
}

TEST_F(DispatchTest, GreetingsAnswerAGreetingAndAJoke)
{
    // Each greeting takes one draw in the order pushed, reduced modulo the 48 jokes: 0 gives the
    // first, 47 the last, and 100 gives 100 - 96 = 4. The joke is appended directly to the
    // greeting, so its text brings its own separator.
    random.push(0);
    random.push(47);
    random.push(100); // modulo 48
    check({
        {"hi", "GREET ! Ready to make Windows great again?", {}},
        {"Howdy", "GREET" + std::string(commands::JOKES[47]), {}},
        {"YO", "GREET" + std::string(commands::JOKES[100 % 48]), {}},
        {"hey there", kNotRecognized, {}},
    });
}

TEST_F(DispatchTest, UnknownLineAnswersACatalogueReplyAndTheHint)
{
    write_file(program_dir.path() / "json" / "commands_messages.json",
               R"json({"en": {"command": {"unrecognized_responses": ["One?", "Two?", "Three?"],
                                          "help_hint": " (help)"}}})json");
    // The interpreter was built before this file existed, so without the reload the built-in
    // answer would still be given.
    commands.reload_command_messages();
    // The draw is an index into the replies: 2 picks "Three?" and, further down, 0 picks "One?".
    // The hint is then added as it stands, with its leading space.
    random.push(2);
    check({{"frobnicate", "Three? (help)", {}}});
    random.push(0);
    check({{"Frobnicate now", "One? (help)", {}}});
}

TEST_F(DispatchTest, OperationErrorsReachTheCaller)
{
    // An exception from an operation must leave process_command unchanged instead of becoming a
    // reply, so callers have to be ready to catch it.
    services.edge = [](const std::string& key) -> std::string {
        throw std::out_of_range("Unknown website key: " + key);
    };
    EXPECT_THROW(commands.process_command("silae"), std::out_of_range);
}

TEST(ExtractArgument, SplitsOnWhiteSpaceRuns)
{
    using commands::extract_argument;
    // The trailing space stays here; in the dispatch cases it is gone because process_command
    // trims the line first.
    EXPECT_EQ(extract_argument("da  Mes   Docs "), "Mes   Docs ");
    EXPECT_EQ(extract_argument("  da x"), "x");
    EXPECT_EQ(extract_argument("dance"), std::nullopt);
    // White space after the only word does not count as an argument.
    EXPECT_EQ(extract_argument("dance   "), std::nullopt);
    EXPECT_EQ(extract_argument(""), std::nullopt);
    EXPECT_EQ(extract_argument("a\u2003b"), "b");
    // The number is how many pieces the line must split into, yet the second piece is the one
    // returned: "a b c" gives "b", and "a b" has too few pieces and gives nothing.
    EXPECT_EQ(extract_argument("a b c", 3), "b");
    EXPECT_EQ(extract_argument("a b", 3), std::nullopt);
}

} // namespace
} // namespace commands_test
