/*
 * Checks the exact text that Responses builds for greetings, success replies and error replies,
 * down to blanks and dots. A test writes its own JSON tables, sets the fake clock where the hour
 * matters, queues draws with script() and compares the whole reply. A queued draw is an index into
 * the list being chosen from, or a coin where 0 means yes and 1 means no, so the queue has to
 * follow the order in which the builders draw. Empty ends and empty error tables take no draw,
 * while a greeting and a success intro still take one each. The aliases share one fixture and give
 * each group its own suite name.
 */
#include "support/scripted_random.h"
#include "template_dir.h"

#include <set>

namespace responses::test {
namespace {

// Every slot holds one text, its own name, so a greeting names its slot.
constexpr const char* kSlotGreetings = R"({"greetings": {
    "early_morning": ["early_morning"], "early_morning_weekend": ["early_morning_weekend"],
    "late_morning": ["late_morning"], "afternoon": ["afternoon"],
    "afternoon_extra": ["afternoon_extra"], "evening": ["evening"],
    "evening_weekend": ["evening_weekend"], "night": ["night"],
    "very_early_night": ["very_early_night"]}})";

using Greeting = TemplateDir;

// The candidate list of a greeting, in order: draws 0, 1, 2 and 3 walk it.
std::vector<std::string> candidates(core::ScriptedRandom& random, const Responses& r)
{
    // Texts are kept in the order first seen, since the expected lists state the order too. With
    // two candidates, draws 0 and 1 give both and draws 2 and 3 add nothing new.
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < 4; ++i) {
        // One draw is queued for one greeting, so the loop leaves nothing behind for the next
        // case.
        random.push(i);
        const std::string text = r.get_greeting();
        if (std::find(seen.begin(), seen.end(), text) == seen.end()) {
            seen.push_back(text);
        }
    }
    return seen;
}

TEST_F(Greeting, SlotsFollowTheHourAndTheDay)
{
    struct Case {
        int day, hour, minute;
        std::vector<std::string> expected;
    };
    // The rows sit on both sides of the slot limits: 04:59 is still night and 05:00 early_morning,
    // 14:59 on Friday lacks afternoon_extra and 15:00 has it. Extra slots are added after the base
    // slot, so Saturday 08:59 offers two texts, while Sunday 15:00 gets no afternoon_extra and
    // Monday 21:30 no very_early_night.
    const Case cases[] = {
        {kSaturday, 8, 59, {"early_morning", "early_morning_weekend"}},
        {kSaturday, 9, 0, {"late_morning"}},
        {kMonday, 5, 0, {"early_morning"}},
        {kMonday, 4, 59, {"night", "very_early_night"}},
        {kMonday, 11, 59, {"late_morning"}},
        {kFriday, 15, 0, {"afternoon", "afternoon_extra"}},
        {kFriday, 14, 59, {"afternoon"}},
        {kFriday, 16, 59, {"afternoon", "afternoon_extra"}},
        {kSunday, 15, 0, {"afternoon"}},
        {kSaturday, 17, 0, {"evening", "evening_weekend"}},
        {kFriday, 20, 59, {"evening"}},
        {kSunday, 21, 0, {"night"}},
        {kMonday, 21, 30, {"night"}},
        {kSaturday, 23, 59, {"night"}},
        {kMonday, 0, 0, {"night", "very_early_night"}},
        {kMonday, 3, 0, {"night", "very_early_night"}},
    };
    Responses& r = load_en(kSlotGreetings);
    for (const Case& c : cases) {
        // The Responses built before the loop reads the clock at each call, so moving the clock is
        // enough and no reload is needed.
        clock.set(at(c.day, c.hour, c.minute));
        SCOPED_TRACE(clock.now().toString("dddd HH:mm").toStdString());
        EXPECT_EQ(candidates(random, r), c.expected);
    }
}

TEST_F(Greeting, WeekdayIsTheEnglishDayNameInEveryLanguage)
{
    clock.set(at(kSunday, 10, 0));
    // Doubled braces are the escape for literal ones, so {{café}} comes out as {café} while
    // {weekday} is filled.
    write("responses_config_fr.json",
          R"({"greetings": {"late_morning": ["Bon {weekday}, {{café}} ?"]}})");
    env.set("KA_LANG", "fr");
    EXPECT_EQ(load().get_greeting(), "Bon Sunday, {café} ?");

    // Loading again destroys the French instance. The clock still stands on Sunday, so the two
    // languages are compared on the same day.
    Responses& en = load_en(R"({"greetings": {"late_morning": ["Happy {weekday}!"]}})");
    EXPECT_EQ(en.get_greeting(), "Happy Sunday!");
}

// A Saturday morning joins early_morning with early_morning_weekend. If that joining were done
// inside the loaded list, the list would grow with each call and weekend texts would turn up on
// weekdays.
TEST_F(Greeting, DrawsNeverChangeTheLoadedLists)
{
    Responses& r = load_en(R"({
        "greetings": {"early_morning": ["a", "b"], "early_morning_weekend": ["w1", "w2"]},
        "success_intros": ["{greeting}, boss!"],
        "time_appropriate_intros": {"morning": ["Morning!"]},
        "error_intros": ["Oh"], "category_intros": {"general": ["Hmm"]}})");
    const core::Json loaded = r.config();
    core::SystemRandom system_random;
    // A second instance reads the same folder but draws from the system random, so the many calls
    // below need no script. The copy taken from the first instance is the reference.
    Responses drawn(dir(), clock, system_random, env);

    clock.set(at(kSaturday, 7, 0));
    for (int i = 0; i < 1000; ++i) {
        drawn.get_greeting();
        drawn.get_success_response("did", "it");
        drawn.get_error_response("boom");
    }
    EXPECT_EQ(drawn.config(), loaded);

    clock.set(at(kMonday, 7, 0));
    std::set<std::string> weekday_texts;
    // Two hundred draws from two texts make it practically certain that both appear, so the set
    // comparison also shows that neither was lost.
    for (int i = 0; i < 200; ++i) {
        weekday_texts.insert(drawn.get_greeting());
    }
    EXPECT_EQ(weekday_texts, (std::set<std::string>{"a", "b"}));
}

TEST_F(Greeting, EmptyTablesSayYo)
{
    EXPECT_EQ(load_en("{}").get_greeting(), "Yo!");
    // The night slot has a text, but it is not borrowed for another hour: an empty current slot
    // gives the fixed greeting.
    EXPECT_EQ(load_en(R"({"greetings": {"night": ["Zzz"]}})").get_greeting(), "Yo!")
        << "09:00 takes late_morning only";
}

using SuccessReply = TemplateDir;

TEST_F(SuccessReply, IntroSlotFollowsTheHourWithEveningUntilTen)
{
    struct Case {
        int hour, minute;
        const char* slot;
    };
    const Case cases[] = {
        {5, 0, "morning"},    {11, 59, "morning"},   {12, 0, "afternoon"}, {16, 59, "afternoon"},
        {17, 0, "evening"},   {21, 0, "evening"},    {21, 59, "evening"},  {22, 0, "late_night"},
        {3, 0, "late_night"}, {4, 59, "late_night"},
    };
    // Each intro text is the name of its slot, so the reply shows which slot was taken. With no
    // success_intros, the list holds that one text and draw 0 picks it.
    Responses& r = load_en(R"({"time_appropriate_intros": {
        "morning": ["morning"], "afternoon": ["afternoon"],
        "evening": ["evening"], "late_night": ["late_night"]}})");
    for (const Case& c : cases) {
        clock.set(at(kMonday, c.hour, c.minute));
        SCOPED_TRACE(clock.now().toString("HH:mm").toStdString());
        script({0, 0, 1}); // greeting, intro, coin false
        EXPECT_EQ(r.get_success_response("did", "it"), std::string(c.slot) + " did it. ");
    }
}

// Greetings and intros split the day differently: at 21:30 the greeting is already in night, while
// the intro stays in evening until 22:00.
TEST_F(SuccessReply, AtHalfPastNineANightGreetingMeetsEveningIntros)
{
    clock.set(at(kMonday, 21, 30));
    Responses& r = load_en(R"({
        "greetings": {"night": ["Night owl"], "very_early_night": ["Too early"],
                      "evening": ["Evening greeting"]},
        "success_intros": ["{greeting} here."],
        "time_appropriate_intros": {"evening": ["Evening intro"], "late_night": ["Late"]}})");
    // Intro 0 is the success_intros template, whose reply starts with the greeting and so ends
    // with an extra dot.
    script({0, 0, 1});
    EXPECT_EQ(r.get_success_response("did", "it"), "Night owl here. did it. .");
    // Intro 1 is the evening text, since the slot's intros follow success_intros in one list. The
    // greeting is still drawn first, though it does not appear in this reply.
    script({0, 1, 1});
    EXPECT_EQ(r.get_success_response("did", "it"), "Evening intro did it. ");
}

TEST_F(SuccessReply, DrawsComeInOrderAndTheAssemblyDependsOnTheGreeting)
{
    write("humorous_responses.json", R"({"en": [" N1", " N2"]})");
    Responses& r = load_en(R"({
        "greetings": {"late_morning": ["G1", "G2"]},
        "success_intros": ["{greeting}, boss!", "Hey"],
        "time_appropriate_intros": {"morning": ["Morning!"]},
        "action_specific_intros": {"folder": ["P1", "P2"]},
        "success_ends": [" E1", " E2"]})");
    struct Case {
        std::vector<std::size_t> draws;
        const char* action;
        const char* reply;
    };
    // Draws run greeting, intro, phrase if a keyword matches, end, coin, then note if the coin
    // shows 0. In the first row 1 picks G2, 0 the greeting template, 1 P2, 1 E2, 0 tosses yes and
    // 1 picks N2. A reply opened by the greeting has a dot after the phrase, or a lone dot after
    // the details; the Hey and Morning! rows do not.
    const Case cases[] = {
        {{1, 0, 1, 1, 0, 1}, "opened the folder", "G2, boss! P2. E2 N2"},
        {{0, 1, 0, 0, 1}, "opened the folder", "Hey P1 E1"},
        {{0, 2, 1, 0, 0, 0}, "opened the folder", "Morning! P2 E1 N1"},
        {{1, 0, 1, 1}, "saved", "G2, boss! saved (p). . E2"},
        {{0, 1, 0, 1}, "saved", "Hey saved (p).  E1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        script(c.draws);
        // The count is compared as well, because a draw too many or too few could still give the
        // right text here and shift the draws of later replies.
        const std::size_t before = random.draws();
        EXPECT_EQ(r.get_success_response(c.action, "(p)"), c.reply);
        EXPECT_EQ(random.draws() - before, c.draws.size());
    }
}

TEST_F(SuccessReply, EveryIntroIsFilledWithTheGreetingBeforeTheDraw)
{
    Responses& r = load_en(R"({
        "greetings": {"late_morning": ["Hi"]},
        "success_intros": ["A {greeting}", "B {greeting}", "{{literal}} {greeting}"]})");
    // Intro 2 holds the greeting, but not at its start, and the reply ends without the extra dot
    // that replies opened by the greeting get.
    script({0, 2, 1});
    EXPECT_EQ(r.get_success_response("x", "y"), "{literal} Hi x y. ");
}

TEST_F(SuccessReply, EmptyTablesGiveYoTheActionAndTheDetails)
{
    Responses& r = load_en("{}");
    // With no intros at all, the greeting itself serves as intro. The draws are greeting, intro
    // and coin, and the ends take none because their list is empty.
    script({0, 0, 1});
    EXPECT_EQ(r.get_success_response("opened the folder 'Acme'", "(/srv/acme)"),
              "Yo! opened the folder 'Acme' (/srv/acme). .");
    // The coin now shows yes, and the fourth draw picks the built-in English note, as there is no
    // notes file.
    script({0, 0, 0, 0});
    EXPECT_EQ(r.get_success_response("opened the folder 'Acme'", "(/srv/acme)"),
              "Yo! opened the folder 'Acme' (/srv/acme). . Great job!");
}

TEST_F(SuccessReply, FirstKeywordInFileOrderDecidesAndHidesTheActionAndDetails)
{
    struct Case {
        const char* table;
        const char* action;
        const char* reply;
    };
    // The action is lower-cased but the keyword is not, so "Mail" cannot match MAIL, while "créé"
    // does match CRÉÉ. The first matching keyword settles the search even with an empty list:
    // "folder" then gives no phrase, "opened" is not tried, and the action and details are shown.
    const Case cases[] = {
        {R"({"folder": ["F"], "opened": ["O"]})", "Opened the FOLDER 'Acme'", "Yo! F."},
        {R"({"opened": ["O"], "folder": ["F"]})", "Opened the FOLDER 'Acme'", "Yo! O."},
        {R"({"Mail": ["M"]})", "opened a new MAIL", "Yo! opened a new MAIL (d). ."},
        {R"({"folder": [], "opened": ["O"]})", "opened the folder", "Yo! opened the folder (d). ."},
        {R"({"créé": ["C"]})", "Dossier CRÉÉ", "Yo! C."},
        {R"({"fichier": ["F"]})", "opened the file", "Yo! opened the file (d). ."},
    };
    write("humorous_responses.json", R"({"en": []})"); // no notes: every draw may be 0
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Responses& r = load_en(std::string(R"({"action_specific_intros": )") + c.table + "}");
        EXPECT_EQ(r.get_success_response(c.action, "(d)"), c.reply);
    }
}

using ErrorReply = TemplateDir;

TEST_F(ErrorReply, CategoriesAreTestedInOrderOnTheLowerCasedText)
{
    struct Case {
        const char* error;
        const char* category;
    };
    // Several rows fit two categories, to fix the order critical, data, input, connection.
    // "Missing network drive" is data although it speaks of a network, and "Invalid input after
    // timeout" is input.
    const Case cases[] = {
        {"File not found: permission denied", "critical"},
        {"FATAL", "critical"},
        {"Security check", "critical"},
        {"FILE NOT FOUND", "data"},
        {"Missing network drive", "data"},
        {"No matches", "data"},
        {"Invalid input after timeout", "input"},
        {"Wrong Format", "input"},
        {"Connection TIMEOUT", "connection"},
        {"Offline", "connection"},
        {"Something odd", "general"},
        {"", "general"},
    };
    Responses& r = load_en(R"({"category_intros": {
        "general": ["general"], "critical": ["critical"], "data": ["data"],
        "input": ["input"], "connection": ["connection"]}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const bool critical = c.category == std::string("critical");
        // A critical error draws intro and coin only. The others also draw a pattern, and 3 is the
        // one that shows neither explanation nor suggestion.
        script(critical ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{0, 1, 3});
        // Critical replies have room for both explanation and suggestion. Both are empty here,
        // which leaves the two blanks after the dot.
        EXPECT_EQ(r.get_error_response(c.error),
                  std::string(c.category) + " " + c.error + (critical ? ".  " : "."));
    }
}

TEST_F(ErrorReply, PatternsAndDrawOrder)
{
    Responses& r = load_en(R"({
        "error_intros": ["I1", "I2"],
        "category_intros": {"data": ["D1"]},
        "category_explanations": {"data": ["E1", "E2"]},
        "category_suggestions": {"data": ["S1", "S2"]},
        "error_ends": [" End1", " End2"]})");
    struct Case {
        std::vector<std::size_t> draws; // intro, explanation, suggestion, end, coin, pattern
        const char* reply;
    };
    // Pattern 0 shows explanation and suggestion, 1 the explanation, 2 the suggestion, 3 neither.
    // Parts are drawn before the pattern is known, so the second row draws suggestion 1 without
    // showing it, and each row takes six draws. Category intros follow error_intros, so intro 2 is
    // D1.
    const Case cases[] = {
        {{2, 1, 0, 1, 0, 0}, "D1 File not found. E2 S1 End2 Oops, my bad!"},
        {{0, 0, 1, 0, 1, 1}, "I1 File not found. E1 End1"},
        {{1, 1, 1, 0, 1, 2}, "I2 File not found. S2 End1"},
        {{1, 1, 1, 1, 0, 3}, "I2 File not found. End2 Oops, my bad!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        script(c.draws);
        const std::size_t before = random.draws();
        EXPECT_EQ(r.get_error_response("File not found"), c.reply);
        EXPECT_EQ(random.draws() - before, 6u);
    }
}

TEST_F(ErrorReply, EmptyTablesGiveTheErrorTextAlone)
{
    Responses& r = load_en("{}");
    struct Case {
        const char* error;
        std::vector<std::size_t> draws; // coin, pattern
        const char* reply;
    };
    // The blank in front is what separates an intro from the error, and it stays when the intro is
    // empty. Empty parts keep their blanks too: pattern 0 ends in two, pattern 1 in one, and a
    // critical error ends like pattern 0.
    const Case cases[] = {
        {"Disk is full", {1, 3}, " Disk is full."},
        {"Disk is full", {0, 3}, " Disk is full. Oops, my bad!"},
        {"Disk is full", {1, 0}, " Disk is full.  "},
        {"Disk is full", {1, 1}, " Disk is full. "},
        {"Fatal crash", {1}, " Fatal crash.  "},
        {"Fatal crash", {0}, " Fatal crash.   Oops, my bad!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.draws));
        script(c.draws);
        const std::size_t before = random.draws();
        EXPECT_EQ(r.get_error_response(c.error), c.reply);
        EXPECT_EQ(random.draws() - before, c.draws.size()) << "critical errors draw no pattern";
    }
}

using EmojiReplies = TemplateDir;

// The shortcode in the action itself is converted too, so the conversion covers the caller's text
// as well as the templates. An error reply leaves both alone.
TEST_F(EmojiReplies, ConvertedInGreetingsAndSuccessRepliesButNotInErrors)
{
    Responses& r = load_en(R"({
        "greetings": {"late_morning": [":coffee: time"]},
        "success_intros": ["{greeting} :thumbs_up:"],
        "success_ends": [" :sparkles:"],
        "error_intros": [":thumbs_up: Oh no"],
        "error_ends": [" :sparkles:"]})");
    EXPECT_EQ(r.get_greeting(), "\u2615 time");
    // The draws are greeting, intro, end, and a coin that shows no, so no note follows.
    script({0, 0, 0, 1});
    EXPECT_EQ(r.get_success_response("saved :coffee:", "(x)"),
              "\u2615 time \U0001F44D saved \u2615 (x). . \u2728");
    script({0, 0, 1, 3}); // intro, end, coin false, neither
    EXPECT_EQ(r.get_error_response("failed :coffee:"),
              ":thumbs_up: Oh no failed :coffee:. :sparkles:");
}

} // namespace
} // namespace responses::test
