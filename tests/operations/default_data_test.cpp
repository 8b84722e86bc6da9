/*
 * Checks the default JSON catalogues against what the program expects of them, using a temporary
 * installation rather than hand-written records. The test class copies the real files into the
 * fixture's program folder. Each test then calls `make()`, so the Operations object works on those
 * copies. One test walks the message texts in both languages, another asks for known sites,
 * folders and files, and the last compares the client index with the command words. A failure here
 * points to the data as readily as to the code.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;
using operations_test::OperationsFixture;

// The installation's default catalogues, as the build copies them beside the program.
class DefaultData : public ::testing::Test {
protected:
    // The fixture member is already constructed when this runs, so the json folder exists. No
    // Operations object has been made yet, so the first one a test builds already finds the copied
    // catalogues.
    void SetUp() override
    {
        for (const char* name : {"websites.json", "folders.json", "base_folders.json",
                                 "base_files.json", "operations_messages.json"}) {
            // Overwriting is required: the fixture's constructor has already written its own
            // `websites.json` and `operations_messages.json`, and a plain copy would fail on those
            // two names.
            fs::copy_file(fs::path(KA_PROJECT_SOURCE_DIR) / "data/json" / name,
                          fixture.json_dir() / name, fs::copy_options::overwrite_existing);
        }
    }
    OperationsFixture fixture;
};

TEST_F(DefaultData, EveryMessageExistsInBothLanguagesWithOnlyItsOfferedFields)
{
    // Each row gives a category, a key and the fields offered to that message. The values are
    // single capitals, so `{"name", "N"}` must leave an "N" in the finished text. A row with no
    // fields only has to resolve without an error marker.
    const std::vector<std::tuple<const char*, const char*, core::FormatArgs>> entries = {
        {"folder", "not_found", {}},
        {"folder", "provide_valid", {}},
        {"folder", "opened", {{"name", "N"}}},
        {"folder", "error_opening", {{"name", "N"}, {"error", "E"}}},
        {"folder", "path_invalid", {{"name", "N"}}},
        {"folder", "multiple_matches", {{"list", "L"}}},
        {"folder", "no_match", {{"name", "N"}}},
        {"folder", "missing_path", {{"name", "N"}}},
        {"folder", "error_loading", {{"error", "E"}}},
        {"website", "error_loading", {{"error", "E"}}},
        {"website", "provide_valid", {}},
        {"website", "no_mapping", {{"name", "N"}}},
        {"website", "opened", {{"name", "N"}}},
        {"website", "error_opening", {{"name", "N"}, {"error", "E"}}},
    };
    auto& ops = fixture.make();
    for (const char* lang : {"en", "fr"}) {
        // Switches the language on the same object, so both passes go through one instance and the
        // second must replace the texts of the first.
        ops.reload_operations_messages(lang);
        for (const auto& [category, key, fields] : entries) {
            const std::string text = ops.get_msg(category, key, fields);
            // The test reads failures from the returned text itself, by looking for these two
            // markers. The language and key are streamed because the loops would otherwise hide
            // which entry failed.
            EXPECT_EQ(text.find("[Missing translation"), std::string::npos) << lang << " " << key;
            EXPECT_EQ(text.find("[Translation error"), std::string::npos) << lang << " " << key;
            for (const auto& [field, value] : fields) {
                EXPECT_NE(text.find(value), std::string::npos)
                    << lang << " " << key << " " << field;
            }
        }
    }
}

TEST_F(DefaultData, CataloguesHoldTheKeysTheCommandsAskFor)
{
    auto& ops = fixture.make();
    for (const char* key :
         {"ada", "agora", "btc", "claude", "code office", "credit mut", "deep", "gemini", "github",
          "gpt", "impotgouv", "jedeclare", "pappers", "pcg", "silae", "urssaf", "vba", "maxime"}) {
        const std::string reply = ops.open_website(key);
        // `rfind(prefix, 0)` can match only at position 0, so this is a "starts with" test. The
        // rest of the reply depends on the catalogue and is left open.
        EXPECT_EQ(reply.rfind("SUCCESS[", 0), 0u) << reply;
        EXPECT_NE(reply.find("(https://"), std::string::npos) << reply;
    }
    EXPECT_EQ(ops.open_website_edge("silae").rfind("SUCCESS[", 0), 0u);

    std::set<std::string> folders;
    for (const auto& entry : ops.SIMPLE_FOLDER_DATA()) {
        // Only the presence of a path is checked, not that it exists, since the default paths
        // belong to a user's machine and not to the test tree.
        EXPECT_FALSE(entry.folder_path.empty()) << entry.folder_name;
        folders.insert(entry.folder_name);
    }
    for (const char* name : {"clients", "docu", "down", "dscg", "fec", "project", "outils",
                             "telmoro", "scripts", "camille", "modele", "modele da", "agent"}) {
        EXPECT_TRUE(folders.count(name)) << name;
    }

    std::set<std::string> files;
    for (const auto& entry : ops.get_files_data()) {
        EXPECT_FALSE(entry.file_path.empty()) << entry.file_name;
        files.insert(entry.file_name);
    }
    for (const char* name : {"controle tva", "crypto", "pdf merge", "note synthese", "codes",
                             "suivi mails", "portefeuille", "to do", "to do korvani"}) {
        EXPECT_TRUE(files.count(name)) << name;
    }
}

TEST_F(DefaultData, SampleClientsAreIndexedWithoutTakingACommandWord)
{
    auto& ops = fixture.make();
    // A lower bound, so sample clients can be added without touching the test.
    EXPECT_GE(ops.FOLDER_DATA().size(), 25u);
    for (const char* typed : {"nord-est", "LEFEVRE", "SAINT-JEAN", "Ecole-Sud", "Ty-Breizh"}) {
        // Index keys are stored normalised, so the typed label has to go through the same function
        // before the lookup. "LEFEVRE" would otherwise be compared in capitals.
        EXPECT_TRUE(ops.KEYWORD_INDEX().contains(operations::_normalize_text(typed))) << typed;
    }
    // The interpreter asks the index before its command tables: a client
    // label equal to a command would hide it.
    for (const char* command :
         {"acd",       "ada",   "agora",   "btc",     "claude",     "clients",      "crypto",
          "deep",      "docu",  "down",    "dscg",    "fec",        "gemini",       "github",
          "gpt",       "mail",  "pappers", "pcg",     "project",    "outils",       "telmoro",
          "script",    "silae", "urssaf",  "vba",     "vpn",        "xl",           "modele",
          "code",      "codes", "agent",   "korvani", "mails",      "portefeuille", "pf",
          "todo",      "tdl",   "help",    "hello",   "hi",         "yo",           "synthese",
          "brelvix",   "da",    "file",    "folder",  "web",        "plan",         "py",
          "reporting", "tva",   "google",  "mistral", "perplexity", "camille",      "maxime"}) {
        // The words are looked up as written, because the list already holds them in lower case
        // and without accents.
        EXPECT_FALSE(ops.KEYWORD_INDEX().contains(command)) << command;
    }
}

} // namespace
