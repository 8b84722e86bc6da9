/*
 * Checks which language a MessageCatalogue picks and what text it answers with, also when the
 * catalogue file is absent or has the wrong shape. The tests work in a temporary folder with a
 * FakeEnvironment that supplies KA_LANG. The calls keep one order: _load_all_operations_messages
 * first, then reload_operations_messages to settle the language, then get_msg. Two tables cover
 * the language choice and the lookup; the closing tests cover a missing file and when the file is
 * read a second time.
 */
#include "fixture.h"
#include "operations/messages.h"
#include "support/fake_environment.h"

#include <gtest/gtest.h>

namespace {

using operations::MessageCatalogue;
using operations_test::TempDir;
using operations_test::write_file;
using operations_test::write_json;

core::Json two_languages()
{
    return core::Json::parse(R"({
      "en": {"folder": {"opened": "opened {name}"}},
      "fr": {"folder": {"opened": "ouvert {name}"}}
    })");
}

struct LanguageCase {
    // Becomes the end of the test's name through the lambda below, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* name;
    const char* catalogue;
    // nullopt stands for a call that names no language. An empty string is passed on as given, and
    // both fall back to KA_LANG.
    std::optional<std::string> argument;
    std::optional<std::string> ka_lang;
    const char* lang;
    const char* text; // get_msg("folder", "opened", name=X)
};

void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << c.name;
}

class LanguageChoice : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageChoice, ChoosesTheSection)
{
    const LanguageCase& c = GetParam();
    TempDir dir;
    write_file(dir.path() / "operations_messages.json", c.catalogue);
    core::FakeEnvironment environment;
    // Left unset for nullopt, which is a different case from a variable set to an empty text.
    if (c.ka_lang) {
        environment.set("KA_LANG", *c.ka_lang);
    }
    MessageCatalogue catalogue(dir.path(), environment);
    catalogue._load_all_operations_messages();
    catalogue.reload_operations_messages(c.argument);
    EXPECT_EQ(catalogue.LANG(), c.lang);
    EXPECT_EQ(catalogue.get_msg("folder", "opened", {{"name", "X"}}), c.text);
}

const char* const kBoth = R"({"en": {"folder": {"opened": "opened {name}"}},
                              "fr": {"folder": {"opened": "ouvert {name}"}}})";

// A non-empty argument settles the choice alone: "de" with KA_LANG=fr gives English, not French.
// LANG and the text can differ: without an "fr" section, LANG stays "fr" while the text comes from
// "en". An "fr" section that is present but empty blocks that fallback and gives the placeholder.
INSTANTIATE_TEST_SUITE_P(
    Messages, LanguageChoice,
    ::testing::Values(
        LanguageCase{"unset_is_english", kBoth, std::nullopt, std::nullopt, "en", "opened X"},
        LanguageCase{"environment_french", kBoth, std::nullopt, "fr", "fr", "ouvert X"},
        LanguageCase{"capitals_lowered", kBoth, "FR", std::nullopt, "fr", "ouvert X"},
        LanguageCase{"other_language_is_english", kBoth, "de", "fr", "en", "opened X"},
        LanguageCase{"empty_argument_uses_environment", kBoth, "", "fr", "fr", "ouvert X"},
        LanguageCase{"blanks_are_not_trimmed", kBoth, " fr", std::nullopt, "en", "opened X"},
        LanguageCase{"argument_wins_over_environment", kBoth, "en", "fr", "en", "opened X"},
        LanguageCase{"french_missing_uses_english",
                     R"({"en": {"folder": {"opened": "opened {name}"}}})", "fr", std::nullopt, "fr",
                     "opened X"},
        LanguageCase{"empty_french_is_not_replaced",
                     R"({"en": {"folder": {"opened": "opened {name}"}}, "fr": {}})", "fr",
                     std::nullopt, "fr", "[Missing translation: folder.opened]"},
        LanguageCase{"no_usable_section", R"({"de": {"folder": {"opened": "x"}}})", "fr",
                     std::nullopt, "fr", "[Missing translation: folder.opened]"}),
    [](const auto& p) { return std::string(p.param.name); });

struct LookupCase {
    const char* name;
    // Raw JSON, spliced unquoted into {"en": ...}, so it must be a valid value by itself, such as
    // {"folder": {}}.
    const char* section; // the "en" section
    const char* category;
    const char* key;
    const char* expected;
};

void PrintTo(const LookupCase& c, std::ostream* out)
{
    *out << c.name;
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, NeverFailsAndSaysWhatWentWrong)
{
    const LookupCase& c = GetParam();
    TempDir dir;
    write_file(dir.path() / "operations_messages.json",
               std::string(R"({"en": )") + c.section + "}");
    core::FakeEnvironment environment;
    MessageCatalogue catalogue(dir.path(), environment);
    catalogue._load_all_operations_messages();
    catalogue.reload_operations_messages();
    // Every row is offered name and error and nothing else, which is why a template with {list}
    // reports a missing key while one that leaves error out still succeeds.
    EXPECT_EQ(catalogue.get_msg(c.category, c.key, {{"name", "N"}, {"error", "E"}}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Lookup,
    ::testing::Values(
        LookupCase{"filled", R"({"folder": {"k": "{name}: {error}"}})", "folder", "k", "N: E"},
        LookupCase{"unused_fields_ignored", R"({"folder": {"k": "only {name}"}})", "folder", "k",
                   "only N"},
        LookupCase{"doubled_braces", R"({"folder": {"k": "{{name}} {name}"}})", "folder", "k",
                   "{name} N"},
        LookupCase{"absent_key", R"({"folder": {}})", "folder", "k",
                   "[Missing translation: folder.k]"},
        LookupCase{"absent_category", R"({})", "website", "k", "[Missing translation: website.k]"},
        LookupCase{"empty_template", R"({"folder": {"k": ""}})", "folder", "k",
                   "[Missing translation: folder.k]"},
        LookupCase{"null_template", R"({"folder": {"k": null}})", "folder", "k",
                   "[Missing translation: folder.k]"},
        LookupCase{"field_not_offered", R"({"folder": {"k": "{name} {list}"}})", "folder", "k",
                   "[Translation error: folder.k - missing key: 'list']"},
        LookupCase{"single_closing_brace", R"({"folder": {"k": "a } b"}})", "folder", "k",
                   "[Translation error: folder.k - Single '}' encountered in format string]"},
        LookupCase{"category_not_a_map", R"({"folder": "text"})", "folder", "k",
                   "[Translation error: folder.k - 'str' object has no attribute 'get']"},
        LookupCase{"template_not_a_text", R"({"folder": {"k": 5}})", "folder", "k",
                   "[Translation error: folder.k - 'int' object has no attribute 'format']"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MessageCatalogue, MissingFileAnswersWithPlaceholders)
{
    TempDir dir;
    core::FakeEnvironment environment;
    MessageCatalogue catalogue(dir.path(), environment);
    catalogue._load_all_operations_messages();
    catalogue.reload_operations_messages();
    EXPECT_EQ(catalogue.LANG(), "en");
    EXPECT_EQ(catalogue.get_msg("website", "opened"), "[Missing translation: website.opened]");
}

TEST(MessageCatalogue, ALoadedCatalogueIsNotReadAgainButAnEmptyOneIs)
{
    TempDir dir;
    core::FakeEnvironment environment;
    MessageCatalogue catalogue(dir.path(), environment);
    // No file exists yet, so the catalogue stays empty and the reload after the write below reads
    // the folder again.
    catalogue._load_all_operations_messages();
    catalogue.reload_operations_messages();

    write_json(dir.path() / "operations_messages.json", two_languages());
    catalogue.reload_operations_messages("fr");
    EXPECT_EQ(catalogue.get_msg("folder", "opened", {{"name", "A"}}), "ouvert A");

    // The new text differs from the loaded one, so "ouvert A" below proves that the reload kept
    // what it had in memory; a fresh read would give "changed".
    write_file(dir.path() / "operations_messages.json",
               R"({"fr": {"folder": {"opened": "changed"}}})");
    catalogue.reload_operations_messages("fr");
    EXPECT_EQ(catalogue.get_msg("folder", "opened", {{"name", "A"}}), "ouvert A");
}

} // namespace
