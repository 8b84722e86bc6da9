/*
 * Checks how Responses picks its language and its files, and what it does with files that are
 * absent, unreadable or of the wrong shape. A test writes files into the temporary folder, sets
 * KA_LANG or the locale in the fake environment, then loads and looks at LANG(), config_file() and
 * the replies. Language and template file are settled separately, so French can run on English
 * templates. Notes come from a file of their own with its own fallback. The greetings need no
 * clock setting where the default hour falls in late_morning.
 */
#include "core/logging.h"
#include "template_dir.h"

#include <optional>

namespace responses::test {
namespace {

constexpr const char* kEnglish = R"({"greetings": {"late_morning": ["Hello"]}})";
constexpr const char* kFrench = R"({"greetings": {"late_morning": ["Bonjour"]}})";

using Loading = TemplateDir;

TEST_F(Loading, LanguageComesFromKaLangExactlyElseFromTheLocale)
{
    struct Case {
        std::optional<std::string> ka_lang;
        std::string locale;
        std::string lang;
    };
    // KA_LANG counts when it equals en or fr, whatever the case; otherwise a locale starting with
    // fr gives French and the rest English. So "de" with fr_BE is French, and "fr " with an empty
    // locale is English.
    const Case cases[] = {
        {"FR", "en_US.UTF-8", "fr"},
        {"fr", "", "fr"},
        {"En", "fr_FR.UTF-8", "en"},
        {" fr", "de_DE.UTF-8", "en"}, // blanks are not trimmed: the locale decides
        {" fr", "fr_FR.UTF-8", "fr"},
        {"fr ", "", "en"},
        {"de", "fr_BE", "fr"},
        {"", "fr_FR", "fr"},
        {std::nullopt, "fr_CA.UTF-8", "fr"},
        {std::nullopt, "FR_fr", "fr"},
        {std::nullopt, "de_DE.UTF-8", "en"},
        {std::nullopt, "en_US.UTF-8", "en"},
        {std::nullopt, "", "en"},
    };
    write("responses_config.json", kEnglish);
    write("responses_config_fr.json", kFrench);
    for (const Case& c : cases) {
        SCOPED_TRACE("KA_LANG=" + c.ka_lang.value_or("<unset>") + " locale=" + c.locale);
        // The environment is shared by the rows, so a value left from the previous row would
        // decide a row that means to have none.
        env.unset("KA_LANG");
        if (c.ka_lang) {
            env.set("KA_LANG", *c.ka_lang);
        }
        env.set_locale(c.locale);
        Responses& r = load();
        EXPECT_EQ(r.LANG(), c.lang);
        EXPECT_EQ(r.get_greeting(), c.lang == "fr" ? "Bonjour" : "Hello");
    }
}

TEST_F(Loading, ReloadChoosesTheLanguageAnew)
{
    write("responses_config.json", kEnglish);
    write("responses_config_fr.json", kFrench);
    env.set_locale("de_DE.UTF-8");
    Responses& r = load();
    // The change below proves something only if the instance really started in English.
    ASSERT_EQ(r.get_greeting(), "Hello");

    env.set("KA_LANG", "fr");
    // The same object reads the environment again, so language, file and templates must change
    // together.
    r.reload_config();
    EXPECT_EQ(r.LANG(), "fr");
    EXPECT_EQ(r.config_file(), "responses_config_fr.json");
    EXPECT_EQ(r.get_greeting(), "Bonjour");
}

TEST_F(Loading, MissingFrenchTemplatesFallBackToEnglishWithFrenchNotes)
{
    // The French template file is left out on purpose. The note must still be French, because
    // notes go by the language and not by the file that was loaded.
    write("responses_config.json", kEnglish);
    write("humorous_responses.json", R"({"en": [" EN note"], "fr": [" Note FR"]})");
    env.set("KA_LANG", "fr");
    Responses& r = load();
    EXPECT_EQ(r.LANG(), "fr");
    EXPECT_EQ(r.config_file(), "responses_config.json");
    script({0, 0, 0, 0}); // greeting, intro, coin true, note
    EXPECT_EQ(r.get_success_response("did it", "(x)"), "Hello did it (x). . Note FR");
}

TEST_F(Loading, FirstFileThatParsesIsTheWholeTableEvenWhenEmpty)
{
    write("responses_config_fr.json", "{}");
    write("responses_config.json", kEnglish);
    env.set("KA_LANG", "fr");
    Responses& r = load();
    EXPECT_EQ(r.config_file(), "responses_config_fr.json");
    EXPECT_EQ(r.config(), core::Json::object());
    // The English file next to it has a greeting, yet tables are not merged: an empty French table
    // gives the fixed greeting.
    EXPECT_EQ(r.get_greeting(), "Yo!");
}

TEST_F(Loading, UnusableFilesGiveWayToTheOtherLanguage)
{
    // The first and last contents hold a proper French greeting, so accepting either would show as
    // "Bonjour" instead of "Hello".
    const std::pair<const char*, std::string> unusable[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + std::string(kFrench)},
        {"invalid JSON", R"({"greetings": )"},
        {"not an object", R"([{"greetings": {"late_morning": ["Bonjour"]}}])"},
    };
    write("responses_config.json", kEnglish);
    env.set("KA_LANG", "fr");
    for (const auto& [what, content] : unusable) {
        SCOPED_TRACE(what);
        write("responses_config_fr.json", content);
        Responses& r = load();
        EXPECT_EQ(r.LANG(), "fr");
        EXPECT_EQ(r.config_file(), "responses_config.json");
        EXPECT_EQ(r.get_greeting(), "Hello");
    }
}

TEST_F(Loading, NoTemplateFileGivesEmptyTablesAndBuiltInNotes)
{
    for (const char* lang : {"en", "fr"}) {
        SCOPED_TRACE(lang);
        env.set("KA_LANG", lang);
        Responses& r = load();
        EXPECT_EQ(r.config(), core::Json::object());
        EXPECT_EQ(r.config_file(), "");
        EXPECT_EQ(r.get_greeting(), "Yo!");
        // The draws are greeting, intro, a coin that shows yes, and the note, which is the
        // built-in one of the language.
        script({0, 0, 0, 0});
        EXPECT_EQ(r.get_success_response("saved", "(a.xlsx)"),
                  std::string("Yo! saved (a.xlsx). .") +
                      (lang == std::string("fr") ? " Excellent travail !" : " Great job!"));
    }
}

TEST_F(Loading, UnparsableNotesFileGivesTheBuiltInNotes)
{
    // The contents are a cut-off object, an object behind a byte-order mark, and valid JSON that
    // is a list. Each one replaces the whole file, and both built-in languages must be there
    // afterwards.
    for (const std::string content :
         {R"({"en": [" A"],)", "\xEF\xBB\xBF{\"en\": [\" A\"]}", R"([" A"])"}) {
        SCOPED_TRACE(content);
        write("humorous_responses.json", content);
        Responses& r = load_en("{}");
        EXPECT_EQ(r.humorous_notes_data(),
                  core::Json::parse(R"({"en": [" Great job!"], "fr": [" Excellent travail !"]})"));
    }
}

TEST_F(Loading, NotesOfTheLanguageElseEnglishButAnEmptyEntryGivesNone)
{
    struct Case {
        const char* notes;
        const char* expected_end;
    };
    // English stands in only when the language has no entry. An empty French list is an entry and
    // gives no note, and a file with neither language gives none either, without going back to the
    // built-in notes.
    const Case cases[] = {
        {R"({"en": [" EN"], "fr": [" FR"]})", ". FR"},
        {R"({"en": [" EN"]})", ". EN"},
        {R"({"en": [" EN"], "fr": []})", "."},
        {R"({"de": [" DE"]})", "."},
        {R"({"fr": " FR"})", "."}, // not a list: no notes
    };
    env.set("KA_LANG", "fr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        write("humorous_responses.json", c.notes);
        Responses& r = load(); // unscripted draws are all 0: the coin shows true
        // Draws are counted as a difference because the random source lives as long as the test
        // and keeps counting across rows.
        const std::size_t before = random.draws();
        const std::string reply = r.get_success_response("a", "b");
        EXPECT_EQ(reply, std::string("Yo! a b. ") + c.expected_end);
        EXPECT_EQ(random.draws() - before, std::string(c.expected_end) == "." ? 3u : 4u)
            << "the coin is tossed, the note drawn only when there are notes";
    }
}

TEST_F(Loading, ValuesOfTheWrongShapeAreIgnoredAndBadTemplatesUsedAsTheyStand)
{
    std::string log;
    // The sink refers to the local string, so it has to be reset before the string goes out of
    // scope. It is reset before the first reply, so the problems must be reported while loading.
    core::logging::set_sink([&log](std::string_view line) { log += line; });
    clock.set(at(kMonday, 10, 0));
    Responses& r = load_en(R"({
        "greetings": {"late_morning": [1, "Hi {user}", null], "afternoon": "Hello"},
        "success_intros": ["{greeting} {oops"],
        "success_ends": "not a list",
        "action_specific_intros": {"opened": "not a list", "file": ["File!"]}
    })");
    core::logging::set_sink({});

    EXPECT_EQ(r.get_greeting(), "Hi {user}");
    script({0, 0, 0, 1}); // greeting, intro, phrase, coin false
    // The unclosed brace leaves the whole template unfilled, even its valid {greeting}. "opened"
    // comes first but its value is no list, so it is dropped and "file" decides, unlike a keyword
    // with an empty list, which ends the search.
    EXPECT_EQ(r.get_success_response("opened the file 'x'", "(p)"), "{greeting} {oops File!");
    clock.set(at(kMonday, 13, 0));
    EXPECT_EQ(r.get_greeting(), "Yo!");

    for (const char* where : {"greetings.late_morning", "greetings.afternoon", "success_intros",
                              "success_ends", "action_specific_intros.opened", "Hi {user}"}) {
        EXPECT_NE(log.find(where), std::string::npos) << where << " not reported in:\n" << log;
    }
}

} // namespace
} // namespace responses::test
