/*
 * Checks the template and note files in data/json against the rules the reply builders rely on,
 * then builds real replies from them. The helpers test one list or one text and name its place in
 * the failure message. The parameterised suite runs over the English and the French template file,
 * and the plain tests compare the two, check the notes and walk through a week of replies. Most
 * helper checks do not stop the test, so one run can list many faulty texts.
 */
#include "core/clock.h"
#include "core/emoji.h"
#include "core/environment.h"
#include "core/json_file.h"
#include "core/py_format.h"
#include "core/random.h"
#include "core/text.h"
#include "responses/responses.h"
#include "responses/template_tables.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"

#include <gtest/gtest.h>

#include <regex>

namespace responses::test {
namespace {

// The path starts from the project source folder given by the build, so the tests do not depend on
// the folder they are run from.
const std::filesystem::path kDataDir = std::filesystem::path(KA_PROJECT_SOURCE_DIR) / "data/json";

// The slots are listed here by name, so a slot that is absent from a file is reported instead of
// being passed over.
const std::vector<std::string> kGreetingSlots = {
    "early_morning", "early_morning_weekend", "late_morning", "afternoon",       "afternoon_extra",
    "evening",       "evening_weekend",       "night",        "very_early_night"};
const std::vector<std::string> kIntroSlots = {"morning", "afternoon", "evening", "late_night"};
const std::vector<std::string> kCategories = {"general", "critical", "data", "input", "connection"};

// Texts of a list, failing the test when the list is missing, empty, or
// holds anything but non-empty texts.
std::vector<std::string> required_texts(const core::Json& value, const std::string& where)
{
    // A function that returns a value cannot use the ASSERT macros, so the checks go on and the
    // usable texts are returned in any case.
    EXPECT_TRUE(value.is_array()) << where << " is not a list";
    const std::vector<std::string> texts = detail::texts_of(value);
    EXPECT_FALSE(texts.empty()) << where << " is empty";
    // texts_of keeps only the texts, so a list of three entries with one number yields two and the
    // sizes differ. A value that is no list counts as 0.
    EXPECT_EQ(texts.size(), value.is_array() ? value.size() : 0) << where << " holds non-texts";
    for (const std::string& text : texts) {
        EXPECT_FALSE(text.empty()) << where << " holds an empty text";
    }
    return texts;
}

// Every shortcode of the text is one the emoji table knows.
void expect_known_shortcodes(const std::string& text, const std::string& where)
{
    static const std::regex shortcode(":[A-Za-z0-9_+\\-]+:");
    for (std::sregex_iterator it(text.begin(), text.end(), shortcode), end; it != end; ++it) {
        // The table leaves an unknown shortcode as it is, so a result equal to the input means
        // that it is not known.
        EXPECT_NE(core::emojize(it->str()), it->str()) << where << ": unknown " << it->str();
    }
}

void expect_formats_with_only(const std::string& text, const std::string& field,
                              const std::string& where)
{
    // Formatting throws on a field that was not supplied or on a stray brace. A text without any
    // field passes, as the field is allowed but not required.
    EXPECT_NO_THROW(core::py_format(text, {{field, "x"}})) << where << ": " << text;
}

void expect_plain(const std::string& text, const std::string& where)
{
    // These texts are held to no braces at all, so a field or an escaped brace is refused here
    // even if it would format correctly.
    EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << where << ": " << text;
}

// The parameter is the name of a template file in the data folder.
class ShippedTemplates : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedTemplates, HoldEveryKeyAndSlotWithUsableTexts)
{
    const core::Json config = core::load_json_file(kDataDir / GetParam());
    // The rest looks keys up in this value, so the test stops here if the file does not hold an
    // object.
    ASSERT_TRUE(config.is_object());

    for (const std::string& slot : kGreetingSlots) {
        const std::string where = "greetings." + slot;
        for (const std::string& text :
             required_texts(detail::member(config["greetings"], slot), where)) {
            // A greeting may use {weekday} and nothing else; a success intro below may use
            // {greeting} and nothing else.
            expect_formats_with_only(text, "weekday", where);
            expect_known_shortcodes(text, where);
        }
    }
    for (const std::string& text : required_texts(config["success_intros"], "success_intros")) {
        expect_formats_with_only(text, "greeting", "success_intros");
        expect_known_shortcodes(text, "success_intros");
    }
    for (const std::string& slot : kIntroSlots) {
        const std::string where = "time_appropriate_intros." + slot;
        for (const std::string& text :
             required_texts(detail::member(config["time_appropriate_intros"], slot), where)) {
            expect_plain(text, where);
            expect_known_shortcodes(text, where);
        }
    }
    // The loop below walks keywords and their phrases, so it needs an object. An empty one would
    // let the loop pass without checking anything.
    ASSERT_TRUE(config["action_specific_intros"].is_object());
    ASSERT_FALSE(config["action_specific_intros"].empty());
    for (const auto& [keyword, phrases] : config["action_specific_intros"].items()) {
        const std::string where = "action_specific_intros." + keyword;
        // The action is lower-cased before the search but the keyword is taken as written, so it
        // must equal its own lower-case form.
        EXPECT_EQ(core::unicode_lower(keyword), keyword) << "a capital never matches: " << where;
        for (const std::string& text : required_texts(phrases, where)) {
            expect_plain(text, where);
            expect_known_shortcodes(text, where);
        }
    }
    for (const std::string& text : required_texts(config["success_ends"], "success_ends")) {
        expect_plain(text, "success_ends");
        expect_known_shortcodes(text, "success_ends");
    }

    // Error replies show texts as they stand: no fields, no shortcodes.
    std::vector<std::pair<std::string, std::vector<std::string>>> error_parts = {
        {"error_intros", required_texts(config["error_intros"], "error_intros")},
        {"error_ends", required_texts(config["error_ends"], "error_ends")},
    };
    // The error texts are first gathered with their places, so that one loop can apply the same
    // two rules to the general lists and to each category.
    for (const char* key : {"category_intros", "category_explanations", "category_suggestions"}) {
        for (const std::string& category : kCategories) {
            const std::string where = std::string(key) + "." + category;
            error_parts.emplace_back(where,
                                     required_texts(detail::member(config[key], category), where));
        }
    }
    for (const auto& [where, texts] : error_parts) {
        for (const std::string& text : texts) {
            expect_plain(text, where);
            // This is the reverse of the shortcode check above: here the text must come back
            // unchanged.
            EXPECT_EQ(core::emojize(text), text) << where << " would show a shortcode: " << text;
        }
    }
}

// Opening a folder, file or site must keep the reply naming what was opened
// (a keyword phrase would replace it); only actions without details get one.
TEST_P(ShippedTemplates, KeywordsLeaveNamedActionsTheirDetails)
{
    const core::Json config = core::load_json_file(kDataDir / GetParam());
    // Repeats the builder's rule: a keyword matches when it occurs anywhere in the lower-cased
    // action, even inside a longer word.
    const auto matches = [&](const std::string& action) {
        const std::string lowered = core::unicode_lower(action);
        for (const auto& [keyword, phrases] : config["action_specific_intros"].items()) {
            if (lowered.find(keyword) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // A keyword as broad as "opened" or "ouvert" would fail here, since it occurs in actions that
    // name what was opened.
    for (const std::string action :
         {"Opened the folder 'Acme'", "Dossier ouvert : Acme", "Opened the file 'Budget 2026'",
          "Opened website impots", "Site ouvert : urssaf", "I found and opened 'Acme'"}) {
        EXPECT_FALSE(matches(action)) << action;
    }
    // This English action is tested with the French file too, so both files need a keyword that
    // occurs in it.
    EXPECT_TRUE(matches("Opened a new mail"));
}

// Each parameterised test runs once for each file, which makes four tests.
INSTANTIATE_TEST_SUITE_P(Data, ShippedTemplates,
                         ::testing::Values("responses_config.json", "responses_config_fr.json"));

TEST(ShippedData, FieldsAppearWhereTheyAreAllowed)
{
    const core::Json en = core::load_json_file(kDataDir / "responses_config.json");
    const core::Json fr = core::load_json_file(kDataDir / "responses_config_fr.json");
    // Looks for the field as plain text, braces included, to show that the feature is in use
    // somewhere and not merely permitted.
    const auto uses = [](const std::vector<std::string>& texts, const std::string& field) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(field) != std::string::npos;
        });
    };
    std::vector<std::string> en_greetings;
    for (const auto& [slot, texts] : en["greetings"].items()) {
        const auto list = detail::texts_of(texts);
        en_greetings.insert(en_greetings.end(), list.begin(), list.end());
    }
    // The weekday is asked of the English greetings only; the French file may do without it.
    EXPECT_TRUE(uses(en_greetings, "{weekday}"));
    EXPECT_TRUE(uses(detail::texts_of(en["success_intros"]), "{greeting}"));
    EXPECT_TRUE(uses(detail::texts_of(fr["success_intros"]), "{greeting}"));
    // Only the number of keywords is compared, since the words themselves may differ between the
    // languages.
    EXPECT_EQ(en["action_specific_intros"].size(), fr["action_specific_intros"].size());
}

TEST(ShippedData, BothLanguagesHoldNotesThatBeginWithABlank)
{
    const core::Json notes = core::load_json_file(kDataDir / "humorous_responses.json");
    for (const char* lang : {"en", "fr"}) {
        for (const std::string& note : required_texts(detail::member(notes, lang), lang)) {
            // A note is joined straight to the end of the reply, so without its own blank it would
            // stick to the last dot.
            EXPECT_EQ(note.front(), ' ') << note;
            expect_known_shortcodes(note, lang);
        }
    }
}

// Replies built from the shipped files at every hour of a week carry no
// unfilled field and no unconverted shortcode.
TEST(ShippedData, RepliesComeOutFinished)
{
    // Matches a brace of either kind or anything shaped like a shortcode.
    static const std::regex leftover("\\{|\\}|:[A-Za-z0-9_+\\-]+:");
    core::FakeClock clock;
    // Draws are not scripted, so a run sees a sample of the texts and another run may see others.
    core::SystemRandom random;
    for (const char* lang : {"en", "fr"}) {
        core::FakeEnvironment env;
        env.set("KA_LANG", lang);
        Responses responses(kDataDir, clock, random, env);
        // Without this, a file that failed to load would go unnoticed, because the replies would
        // be built from the other language or from empty tables.
        ASSERT_EQ(responses.config_file(), FALLBACK_FILES.at(lang).front());
        for (int hour = 0; hour < 24 * 7; ++hour) {
            // Hour 0 is Monday 5 January at 00:30 and hour 167 is Sunday 11 January at 23:30. Hour
            // 45, for example, gives 45 / 24 = 1 and 45 % 24 = 21, so Tuesday at 21:30.
            clock.set(QDateTime(QDate(2026, 1, 5 + hour / 24), QTime(hour % 24, 30)));
            for (const std::string& reply :
                 {responses.get_greeting(),
                  responses.get_success_response("opened the folder 'Acme'", "(/srv/acme)"),
                  responses.get_success_response("Launching script 'acd'", "(in /opt/acd.py)")}) {
                EXPECT_FALSE(std::regex_search(reply, leftover)) << lang << ": " << reply;
            }
        }
    }
}

} // namespace
} // namespace responses::test
