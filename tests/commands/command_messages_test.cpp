/*
 * Checks how CommandMessages picks a language from KA_LANG and reads its texts from
 * json/commands_messages.json under the given directory. The fixture writes that file into a
 * temporary directory, and hint() reads one entry back to show which section was used. Reading
 * happens at construction and again in reload_command_messages(), so the file and the environment
 * must be set before either. The last test reads the project's own data instead.
 */
#include "commands/command_messages.h"
#include "core/environment.h"
#include "support/fake_environment.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace commands_test {
namespace {

const char* kBothLanguages = R"({
  "en": {"command": {"help_hint": "EN hint", "unrecognized_responses": ["EN"]}},
  "fr": {"command": {"help_hint": "FR hint"}}
})";

class CommandMessagesTest : public ::testing::Test {
protected:
    void write(const std::string& text) { write_file(file(), text); }
    std::filesystem::path file() const { return dir.path() / "json" / "commands_messages.json"; }
    std::string hint(const commands::CommandMessages& messages) const
    {
        const core::Json* entry = messages.get_command_msg("help_hint");
        return entry ? entry->get<std::string>() : "<none>";
    }

    TempDir dir;
    core::FakeEnvironment environment;
};

TEST_F(CommandMessagesTest, LanguageComesFromKaLang)
{
    write(kBothLanguages);
    // Only "fr", in either case, selects French. The value is not trimmed, so " fr" and "fr " fall
    // back to English, like an unset, empty or unknown value.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "EN hint"}, {"", "EN hint"},   {"fr", "FR hint"}, {"FR", "FR hint"},
        {" fr", "EN hint"},        {"de", "EN hint"}, {"EN", "EN hint"}, {"fr ", "EN hint"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE("KA_LANG=" + value.value_or("<unset>"));
        if (value) {
            environment.set("KA_LANG", *value);
        } else {
            environment.unset("KA_LANG");
        }
        const commands::CommandMessages messages(dir.path(), environment);
        EXPECT_EQ(hint(messages), expected);
    }
}

TEST_F(CommandMessagesTest, ReloadReadsTheFileAgainInTheNewLanguage)
{
    write(kBothLanguages);
    commands::CommandMessages messages(dir.path(), environment);
    EXPECT_EQ(hint(messages), "EN hint");
    // The new file has no "en" section, so the English hint checked before the reload can only
    // come from what was read at construction.
    write(R"({"fr": {"command": {"help_hint": "édité"}}})");
    environment.set("KA_LANG", "fr");
    EXPECT_EQ(hint(messages), "EN hint"); // nothing read until the reload
    messages.reload_command_messages();
    EXPECT_EQ(hint(messages), "édité");
}

TEST_F(CommandMessagesTest, MissingSectionsGiveAnEmptyCatalogueNotTheOtherLanguage)
{
    environment.set("KA_LANG", "fr");
    // In each text the French command section is absent, empty, of the wrong type or unreadable.
    // Construction must not throw, and the first text shows that English is not used as a
    // substitute.
    const std::vector<std::string> files = {
        R"({"en": {"command": {"help_hint": "EN hint"}}})",
        R"({"fr": {}})",
        R"({"fr": {"command": {}}})",
        R"({"fr": {"command": "not a section"}})",
        R"({"fr": ["not", "a", "section"]})",
        R"(["not an object"])",
        R"({"fr": {"command": {"help_hint": "x"})",           // cut short
        "\xEF\xBB\xBF{}",                                     // byte-order mark
        "{\"fr\": {\"command\": {\"help_hint\": \"\xC3\"}}}", // bad UTF-8
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        write(text);
        const commands::CommandMessages messages(dir.path(), environment);
        EXPECT_TRUE(messages.COMMAND_MESSAGES().empty());
        EXPECT_EQ(messages.get_command_msg("help_hint"), nullptr);
    }
    std::filesystem::remove(file());
    const commands::CommandMessages messages(dir.path(), environment);
    EXPECT_TRUE(messages.ALL_MESSAGES().empty());
    EXPECT_TRUE(messages.COMMAND_MESSAGES().empty());
}

TEST(DefaultCommandMessages, BothLanguagesHaveRepliesAndAHint)
{
    core::FakeEnvironment environment;
    for (const char* lang : {"en", "fr"}) {
        SCOPED_TRACE(lang);
        environment.set("KA_LANG", lang);
        const commands::CommandMessages messages(KA_PROJECT_SOURCE_DIR "/data", environment);
        const core::Json* replies = messages.get_command_msg("unrecognized_responses");
        // The ASSERT forms stop the test here, because the lines below dereference the pointer and
        // iterate over the array.
        ASSERT_NE(replies, nullptr);
        ASSERT_TRUE(replies->is_array());
        EXPECT_FALSE(replies->empty());
        for (const core::Json& reply : *replies) {
            EXPECT_TRUE(reply.is_string());
        }
        const core::Json* hint = messages.get_command_msg("help_hint");
        ASSERT_NE(hint, nullptr);
        // The hint is appended to the reply with nothing in between, so the blank line that
        // separates them has to be part of the text.
        EXPECT_TRUE(hint->get<std::string>().starts_with("\n\n"));
    }
}

} // namespace
} // namespace commands_test
