#include "tasks/pending_rows.h"

#include "tasks/time_log_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tasks {
namespace {

namespace fs = std::filesystem;
using namespace tasks::test;

TEST(PendingRows, RowsSurviveARestartInOrderWithTheirKeyOrder)
{
    TempDir dir;
    const fs::path file = dir / "todofiles" / "pending-time-log.json";
    const std::vector<TimeLogRow> rows = {row("Saisie \"TVA\" é 🎉", "12.50"),
                                          row("Revue", "", "06/03/2025", "23:59")};
    ASSERT_TRUE(PendingRows(file).store(rows));

    // Another run of the program: a new object on the same file.
    const std::vector<TimeLogRow> loaded = PendingRows(file).load();

    EXPECT_EQ(loaded, rows);
    ASSERT_EQ(loaded.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& [key, _] : loaded[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"DATE", "DÉBUT", "FIN", "TACHES", "DUREE (en minutes)"}));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(folder_names(file.parent_path()), std::vector<std::string>{"pending-time-log.json"});
}

TEST(PendingRows, RowsLeftByACrashAreWrittenAtTheNextStart)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    const fs::path workbook = dir / "todofiles" / "to-do-list.xlsx";
    const fs::path file = pending_rows_file(workbook);
    EXPECT_EQ(file, dir / "todofiles" / "pending-time-log.json");
    // The first run ended two tasks and stopped before its next pass.
    ASSERT_TRUE(PendingRows(file).store({row("Saisie"), row("Revue", "3")}));

    PendingRows pending(file);
    std::vector<TimeLogRow> left;
    for (const auto& r : pending.load())
        if (save_and_process_excel(r, workbook, Output{}) == WriteOutcome::Kept)
            left.push_back(r);
    ASSERT_TRUE(pending.store(left));

    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(fs::exists(file));
    const auto view = openpyxl_view(workbook);
    EXPECT_EQ(cell(view, "F6"), nlohmann::json({"str", "Saisie"}));
    EXPECT_EQ(cell(view, "F7"), nlohmann::json({"str", "Revue"}));
    EXPECT_EQ(cell(view, "G7"), nlohmann::json({"number", 3.0}));
}

TEST(PendingRows, StoringNoRowsRemovesTheFile)
{
    TempDir dir;
    const fs::path file = dir / "pending-time-log.json";
    PendingRows pending(file);
    ASSERT_TRUE(pending.store({row("Saisie")}));
    ASSERT_TRUE(fs::exists(file));

    EXPECT_TRUE(pending.store({}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(pending.store({})); // nothing to remove is no failure
    EXPECT_TRUE(pending.load().empty());
}

TEST(PendingRows, DamagedFileIsSetAsideAndReadsAsEmpty)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut short", R"([{"TACHES": "Saisie")"},
        {"not a list", R"({"TACHES": "Saisie"})"},
        {"a row that is not a record", R"([{"TACHES": "Saisie"}, "Revue"])"},
        {"broken UTF-8", "[{\"TACHES\": \"Sa\xFFisie\"}]"},
        {"byte-order mark", "\xEF\xBB\xBF[]"},
    };
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        TempDir dir;
        const fs::path file = dir / "pending-time-log.json";
        write_bytes(file, content);
        // An earlier damaged copy is never overwritten.
        write_bytes(dir / "pending-time-log.json.damaged", "earlier");

        EXPECT_TRUE(PendingRows(file).load().empty());

        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(file_bytes(dir / "pending-time-log.json.damaged"), "earlier");
        EXPECT_EQ(file_bytes(dir / "pending-time-log.json.damaged-1"), content);
    }
}

TEST(PendingRows, MissingFileReadsAsEmpty)
{
    TempDir dir;
    EXPECT_TRUE(PendingRows(dir / "none" / "pending-time-log.json").load().empty());
    EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(PendingRows, NameWithBrokenUtf8StillGivesAReadableFile)
{
    TempDir dir;
    const fs::path file = dir / "pending-time-log.json";

    ASSERT_TRUE(PendingRows(file).store({row("Sa\xFFisie")}));

    const auto loaded = PendingRows(file).load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["TACHES"], "Saisie");
}

TEST(PendingRows, UnwritablePlaceReportsFailureAndLeavesNoTemporary)
{
    TempDir dir;
    // A file where the folder should be: nothing can be created under it.
    write_bytes(dir / "todofiles", "not a folder");
    EXPECT_FALSE(PendingRows(dir / "todofiles" / "pending-time-log.json").store({row("Saisie")}));

    // A folder where the file should be: the rename cannot replace it, and no temporary is left.
    fs::create_directories(dir / "blocked" / "pending-time-log.json");
    EXPECT_FALSE(PendingRows(dir / "blocked" / "pending-time-log.json").store({row("Saisie")}));
    EXPECT_EQ(folder_names(dir / "blocked"), std::vector<std::string>{"pending-time-log.json"});
}

} // namespace
} // namespace tasks
