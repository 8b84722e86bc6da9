/*
 * Checks how the interface language, the interface texts and the welcome data are chosen, above
 * all what comes back when the JSON input is absent, broken or of the wrong shape. The file-based
 * tests write JSON below a temporary base folder, call a loader on that folder and compare the
 * result with the built-in data. Where printed diagnostics matter, a StdoutCapture has to exist
 * before the loader is called, because it sees only what is printed during its lifetime. The last
 * test needs no files and fills the welcome templates with a fixed time.
 */
#include "gui_fixture.h"

#include "core/environment.h"
#include "core/py_format.h"
#include "gui/ui_texts.h"
#include "support/fake_environment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace gui_test;

namespace {

// Captures what a call prints on standard output.
class StdoutCapture {
public:
    // buffer_ is declared before old_, so it is already constructed when the initializer of old_
    // hands its stream buffer to std::cout.
    StdoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // The destructor body runs before the members are destroyed, so std::cout is never left
    // pointing at a dead buffer.
    ~StdoutCapture() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

TEST(InterfaceLanguage, OnlyEnglishOrFrenchWithFrenchForAnythingElse)
{
    // Letter case is ignored but spaces are not: "EN" gives "en", while " en" counts as unknown
    // and gives "fr".
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"en", "en"}, {"EN", "en"}, {"fr", "fr"},  {"Fr", "fr"},
        {"de", "fr"}, {"", "fr"},   {" en", "fr"}, {std::nullopt, "fr"},
    };
    for (const auto& [value, expected] : cases) {
        core::FakeEnvironment environment;
        // std::nullopt leaves the variable unset, which keeps that case apart from the one where
        // it is set to an empty string.
        if (value) {
            environment.set("KA_LANG", *value);
        }
        EXPECT_EQ(gui::interface_language(environment), expected) << value.value_or("(unset)");
    }
}

class TextFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // The folder starts out empty, so a test that calls neither texts() nor welcome() runs without
    // a json folder.
    std::filesystem::path base() const { return dir_.path().toStdString(); }
    void texts(const std::string& json) { write_file(base() / "json" / "ui_texts.json", json); }
    void welcome(const std::string& json)
    {
        write_file(base() / "json" / "welcome_messages.json", json);
    }
    QTemporaryDir dir_;
};

TEST_F(TextFiles, WithoutAJsonFolderTheBuiltInTextsAreUsedWithADiagnostic)
{
    StdoutCapture out;
    const core::Json texts = gui::load_ui_texts(base());
    EXPECT_EQ(texts, gui::builtin_ui_texts());
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(out.text().rfind("Erreur lors du chargement des textes UI: ", 0), 0u) << out.text();
    EXPECT_EQ(gui::lookup_text(texts, "fr", "clear_button"), "Vider");
    EXPECT_EQ(gui::lookup_text(texts, "en", "clear_button"), "Clear");
    EXPECT_EQ(gui::lookup_text(texts, "fr", "task_frame_title"), "task_frame_title");
}

TEST_F(TextFiles, BrokenFilesGiveTheBuiltInTexts)
{
    // An object cut off after its first key, a byte order mark in front of valid JSON, and an
    // empty file.
    for (const std::string content : {"{\"en\": ", "\xEF\xBB\xBF{}", ""}) {
        texts(content);
        StdoutCapture out;
        EXPECT_EQ(gui::load_ui_texts(base()), gui::builtin_ui_texts()) << content;
        EXPECT_NE(out.text().find("Erreur lors du chargement des textes UI: "), std::string::npos);
    }
}

TEST_F(TextFiles, ATopLevelThatIsNoObjectGivesTheBuiltInTextsSilently)
{
    // All three are valid JSON, so parsing succeeds and no diagnostic is due, in contrast to the
    // broken files above.
    for (const std::string content : {"[1, 2]", "\"text\"", "3"}) {
        texts(content);
        StdoutCapture out;
        EXPECT_EQ(gui::load_ui_texts(base()), gui::builtin_ui_texts()) << content;
        EXPECT_EQ(out.text(), "");
    }
}

TEST_F(TextFiles, LookupFallsBackFromTheLanguageToEnglishToTheKey)
{
    texts(R"({"fr": {"clear_button": "Effacer", "odd": 3},
              "en": {"clear_button": "Clear", "send_button": "Send", "odd": "Odd"},
              "de": "not a section"})");
    const core::Json loaded = gui::load_ui_texts(base());
    struct Case {
        std::string lang, key, expected;
    };
    const std::vector<Case> cases = {
        {"fr", "clear_button", "Effacer"},
        {"fr", "send_button", "Send"}, // missing in French
        {"fr", "odd", "Odd"},          // not a text in French
        {"fr", "menu_title", "menu_title"},
        {"it", "clear_button", "Clear"}, // no such section
        {"de", "clear_button", "Clear"}, // a section of the wrong shape
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gui::lookup_text(loaded, c.lang, c.key), c.expected) << c.lang << " " << c.key;
    }
    // Without an English section the search ends at the key itself.
    EXPECT_EQ(gui::lookup_text(core::Json::parse(R"({"fr": {}})"), "fr", "send_button"),
              "send_button");
}

TEST_F(TextFiles, WelcomeTemplatesAndDateLineByLanguage)
{
    struct Case {
        const char* name;
        std::string json;
        std::string lang;
        gui::WelcomeData expected;
    };
    // The message list and the date line fall back separately. In the second case the French list
    // is present though empty, so it is kept, while the missing French date line is taken from
    // English.
    const std::vector<Case> cases = {
        {"own language",
         R"({"en": ["E"], "fr": ["F1", "F2"], "datetime_formats": {"en": "Now {datetime}", "fr": "Il est {datetime}"}})",
         "fr",
         {{"F1", "F2"}, "Il est {datetime}"}},
        {"an empty list of its own is used",
         R"({"en": ["E"], "fr": [], "datetime_formats": {"en": "Now {datetime}"}})",
         "fr",
         {{}, "Now {datetime}"}},
        {"no key of its own: English",
         R"({"en": ["E"], "datetime_formats": {"en": "Now {datetime}"}})",
         "fr",
         {{"E"}, "Now {datetime}"}},
        {"no date formats", R"({"fr": ["F"]})", "fr", {{"F"}, "It's currently {datetime}"}},
        {"neither language", R"({"de": ["D"]})", "fr", {{}, "It's currently {datetime}"}},
    };
    for (const auto& c : cases) {
        welcome(c.json);
        EXPECT_EQ(gui::load_welcome_messages(base(), c.lang), c.expected) << c.name;
    }
}

TEST_F(TextFiles, AnUnusableWelcomeFileGivesAllTheBuiltInData)
{
    // One unusable part discards the whole file: ["F", 3] holds a valid first message, yet the
    // built-in data is expected.
    const std::vector<std::string> contents = {
        "[]",
        R"({"fr": ["F"], "datetime_formats": ["x"]})",
        R"({"fr": "F"})",
        R"({"fr": ["F", 3]})",
        R"({"fr": ["F"], "datetime_formats": {"fr": 1}})",
        "{",
    };
    for (const auto& content : contents) {
        welcome(content);
        StdoutCapture out;
        EXPECT_EQ(gui::load_welcome_messages(base(), "fr"), gui::builtin_welcome_data()) << content;
        EXPECT_EQ(out.text().rfind("Erreur lors du chargement des messages de bienvenue: ", 0), 0u)
            << content;
    }
    StdoutCapture out;
    EXPECT_EQ(gui::load_welcome_messages(base() / "nowhere", "en"), gui::builtin_welcome_data());
}

TEST(ComposeWelcome, FillsTheFieldsAndEndsWithABlankLine)
{
    // A day, month, hour, minute and second below ten show the zero padding, and 9 March shows
    // that the day comes first.
    const QDateTime now(QDate(2026, 3, 9), QTime(8, 5, 7));
    // Doubled braces come out as single ones. One newline follows the message and two follow the
    // date line, which makes the blank line.
    EXPECT_EQ(gui::compose_welcome("{greeting} {user}! {{ready}}", "Hi", "It's {datetime}", now),
              "Hi Oska L! {ready}\nIt's 09/03/2026 08:05:07\n\n");
    // Just one of the two templates is bad in each pair, first the message and then the date line,
    // by an unknown field or an unmatched brace.
    for (const auto& [message, date_line] :
         std::vector<std::pair<std::string, std::string>>{{"{name}", "{datetime}"},
                                                          {"{user", "{datetime}"},
                                                          {"{user}", "{date}"},
                                                          {"{user}", "}"}}) {
        EXPECT_THROW(gui::compose_welcome(message, "Hi", date_line, now), core::PyFormatError)
            << message << " / " << date_line;
    }
}

} // namespace
