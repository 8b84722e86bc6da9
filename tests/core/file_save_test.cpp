#include "core/file_save.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace core {
namespace {

namespace fs = std::filesystem;

// Which names read as our temporary files, and for which target: a sweep removes only those.
TEST(FileSave, TemporaryNamesAndTheTargetTheyWereFor)
{
    const fs::path made = temporary_for(fs::path("todofiles") / "to-do-list.xlsx");
    EXPECT_EQ(made.parent_path(), "todofiles");
    EXPECT_NE(temporary_for("to-do-list.xlsx"), temporary_for("to-do-list.xlsx"));
    EXPECT_EQ(temporary_for("to-do-list.xlsx").parent_path(), ".");

    const std::optional<std::string> none;
    const std::pair<std::string, std::optional<std::string>> names[] = {
        {made.filename().string(), "to-do-list.xlsx"},
        {".to-do-list.xlsx.tmp-12-3", "to-do-list.xlsx"},
        {".to-do-list.xlsx.tmp-12-3.a1B2c3", "to-do-list.xlsx"}, // libzip's file before its rename
        {".pending-time-log.json.tmp-12-3", "pending-time-log.json"},
        {".export_anomalies.xlsx.12.3.tmp", "export_anomalies.xlsx"}, // reports, written before
        {".a.b.tmp-1-2", "a.b"},
        {".to-do-list.xlsx.tmp-12-3.a1B2c", none},
        {".to-do-list.xlsx.tmp-12-3.a1B2c3d", none},
        {".to-do-list.xlsx.tmp-12-3.a1-2c3", none},
        {".to-do-list.xlsx.tmp-12-3.a1B2c3.tmp", none},
        {"to-do-list.xlsx.tmp-12-3", none},
        {".to-do-list.xlsx.tmp-12", none},
        {".to-do-list.xlsx.tmp-12-", none},
        {".to-do-list.xlsx.tmp--3", none},
        {".to-do-list.xlsx.tmp-1x-3", none},
        {"..tmp-1-2", none},
        {".export_anomalies.xlsx.tmp", none},
        {".export_anomalies.xlsx.12.tmp", none},
        {"..12.3.tmp", none},
        {".to-do-list.xlsx", none},
    };
    for (const auto& [name, target] : names)
        EXPECT_EQ(temporary_target(name), target) << name;
}

TEST(FileSave, LinksAreFollowedToTheFileTheyLeadTo)
{
    ka_test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_symlink(fs::path("real") / "book.xlsx", dir / "link.xlsx");
    fs::create_symlink(dir / "link.xlsx", dir / "link2.xlsx");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    std::error_code error;
    // The file does not exist yet: a save creates it there.
    EXPECT_EQ(resolve_links(dir / "link2.xlsx", error), dir / "real" / "book.xlsx");
    EXPECT_FALSE(error);
    EXPECT_EQ(resolve_links(dir / "plain.xlsx", error), dir / "plain.xlsx");
    EXPECT_FALSE(error);
    EXPECT_EQ(resolve_links(dir / "loop-a", error), fs::path());
    EXPECT_EQ(error.value(), ELOOP);
}

} // namespace
} // namespace core
