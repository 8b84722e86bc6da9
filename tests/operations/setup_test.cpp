#include "core/clock.h"
#include "core/random.h"
#include "fixture.h"
#include "responses/responses.h"
#include "support/fake_clock.h"
#include "support/scripted_random.h"

#include <gtest/gtest.h>

namespace {

using operations::StartupError;
using operations_test::LogCapture;
using operations_test::OperationsFixture;
using operations_test::write_file;

struct StartupCase {
    const char* name;
    const char* file;
    const char* content; // nullptr: the file is removed
    bool stops;
};

void PrintTo(const StartupCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupMatrix : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupMatrix, StopsOnlyForTheFailuresThatMustStopTheStart)
{
    const StartupCase& c = GetParam();
    OperationsFixture fixture;
    if (c.content == nullptr) {
        fixture.remove_catalogue(c.file);
    } else {
        write_file(fixture.json_dir() / c.file, c.content);
    }
    if (c.stops) {
        EXPECT_THROW(fixture.make(), StartupError);
    } else {
        EXPECT_NO_THROW(fixture.make());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, StartupMatrix,
    ::testing::Values(
        StartupCase{"websites_missing", "websites.json", nullptr, true},
        StartupCase{"websites_invalid", "websites.json", "{\"a\": ", true},
        StartupCase{"websites_bom", "websites.json", "\xEF\xBB\xBF{}", true},
        StartupCase{"websites_not_an_object", "websites.json", "[\"a\"]", true},
        StartupCase{"folders_missing", "folders.json", nullptr, false},
        StartupCase{"folders_invalid", "folders.json", "[{]", true},
        StartupCase{"folders_bom", "folders.json", "\xEF\xBB\xBF[]", true},
        StartupCase{"folders_not_a_list", "folders.json", "{\"folder_name\": \"A\"}", true},
        StartupCase{"folders_record_not_an_object", "folders.json", "[\"A\"]", true},
        StartupCase{"folders_label_not_text", "folders.json",
                    "[{\"nickname\": 5, \"folder_path\": \"/x\"}]", true},
        StartupCase{"folders_empty_list", "folders.json", "[]", false},
        StartupCase{"base_folders_missing", "base_folders.json", nullptr, false},
        StartupCase{"base_folders_invalid", "base_folders.json", "[", true},
        StartupCase{"base_folders_not_a_list", "base_folders.json", "{}", true},
        StartupCase{"base_files_missing", "base_files.json", nullptr, false},
        StartupCase{"base_files_invalid", "base_files.json", "[", false},
        StartupCase{"base_files_records_broken", "base_files.json", "[1, 2]", false},
        StartupCase{"messages_missing", "operations_messages.json", nullptr, false},
        StartupCase{"messages_invalid", "operations_messages.json", "{", false},
        StartupCase{"messages_not_an_object", "operations_messages.json", "[1]", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Startup, MissingClientCatalogueGivesEmptyTables)
{
    OperationsFixture fixture;
    auto& ops = fixture.make();
    EXPECT_TRUE(ops.FOLDER_DATA().empty());
    EXPECT_TRUE(ops.KEYWORD_INDEX().empty());
    EXPECT_TRUE(ops.SIMPLE_FOLDER_DATA().empty());
}

TEST(Startup, FileCatalogueFailuresAreLoggedAndLeaveAnEmptyTable)
{
    {
        OperationsFixture fixture;
        LogCapture log;
        fixture.make();
        EXPECT_EQ(
            log.lines_with("[files] Missing: " + (fixture.json_dir() / "base_files.json").string())
                .size(),
            1u);
    }
    {
        OperationsFixture fixture;
        write_file(fixture.json_dir() / "base_files.json", "[");
        LogCapture log;
        fixture.make();
        EXPECT_EQ(log.lines_with("[files] Error reading " +
                                 (fixture.json_dir() / "base_files.json").string() + ": ")
                      .size(),
                  1u);
    }
    {
        OperationsFixture fixture;
        write_file(fixture.json_dir() / "base_files.json", "{\"file_name\": 3}");
        LogCapture log;
        auto& ops = fixture.make();
        EXPECT_EQ(log.lines_with("[files] load_files_data() error at import-time: ").size(), 1u);
        // The table is looked for again at the next use, and still breaks the format.
        EXPECT_EQ(ops.open_file("x"), "ERROR[The files mapping file was not found.]");
    }
}

TEST(Startup, MissingMessageCatalogueIsReadTwiceAtStartThenAgainAtSignIn)
{
    OperationsFixture fixture;
    fixture.remove_catalogue("operations_messages.json");
    LogCapture log;
    auto& ops = fixture.make();
    const std::string line = "Erreur lors du chargement de operations_messages.json: ";
    EXPECT_EQ(log.lines_with(line).size(), 2u);
    EXPECT_EQ(ops.get_msg("folder", "opened", {{"name", "A"}}),
              "[Missing translation: folder.opened]");

    fixture.write_catalogue("operations_messages.json", operations_test::english_messages());
    fixture.environment.set("KA_LANG", "en");
    ops.reload_operations_messages();
    EXPECT_EQ(log.lines_with(line).size(), 2u);
    EXPECT_EQ(ops.get_msg("folder", "opened", {{"name", "A"}}), "folder.opened name=A");
}

TEST(Startup, StartupErrorNamesTheBrokenCatalogue)
{
    OperationsFixture fixture;
    write_file(fixture.json_dir() / "folders.json", "[{\"folder_name\": \"A\"}, 7]");
    try {
        fixture.make();
        FAIL() << "no start-up error";
    } catch (const StartupError& error) {
        EXPECT_NE(std::string(error.what()).find("folders.json"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("record 2"), std::string::npos);
    }
}

} // namespace

namespace {

TEST(Startup, RepliesThroughTheProgramsReplyBuilder)
{
    OperationsFixture fixture;
    const std::string alpha = fixture.dir("alpha");
    fixture.write_catalogue("folders.json", core::Json::parse(R"([{"folder_name": "Alpha",
                                                                "folder_path": ")" +
                                                              alpha + R"("}])"));
    // Empty template tables give fixed forms; the script picks no humorous note.
    const core::FakeClock clock;
    core::ScriptedRandom random({1, 3, 0, 0, 1});
    const responses::Responses responses(fixture.tree() / "no-templates", clock, random,
                                         fixture.environment);
    operations::Operations ops(fixture.program_dir(), fixture.working_dir(), fixture.platform,
                               responses, fixture.environment);

    EXPECT_EQ(ops.open_da_folder("Beta"), " folder.no_match name=Beta.");
    EXPECT_EQ(ops.open_da_folder("alpha"), "Yo! folder.opened name=Alpha (" + alpha + "). .");
}

} // namespace
