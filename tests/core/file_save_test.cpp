/*
 * Checks how a save picks its temporary name, how that name is read back to its target, how a
 * refused rename is explained, and how links are followed to the real file. The name checks are
 * plain string work, while the other two build real folders in a fresh temporary directory. Names
 * made by temporary_for are fed to temporary_target, so the two must agree on one pattern.
 */
#include "core/file_save.h"

#include "support/other_user.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace core {
namespace {

namespace fs = std::filesystem;

// Which names read as our temporary files, and for which target: a sweep removes only those.
TEST(FileSave, TemporaryNamesAndTheTargetTheyWereFor)
{
    // The name is made in the target's own folder, and its file name becomes the first row below,
    // which ties what is written to what is recognised.
    const fs::path made = temporary_for(fs::path("todofiles") / "to-do-list.xlsx");
    EXPECT_EQ(made.parent_path(), "todofiles");
    EXPECT_NE(temporary_for("to-do-list.xlsx"), temporary_for("to-do-list.xlsx"));
    EXPECT_EQ(temporary_for("to-do-list.xlsx").parent_path(), ".");

    // An empty optional marks a name that must not be taken for a temporary file.
    const std::optional<std::string> none;
    // The rows fix the edges of the pattern: a leading dot, a target that is not empty, and two
    // numbers. An optional last part must be exactly six letters or digits, so a1B2c3 passes,
    // while a1B2c (five), a1B2c3d (seven) and a1-2c3 do not.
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

// A refused rename is put down to a folder that keeps each user's files to their owner only
// when that is the cause: the bit set, the file and the folder another user's, a refusal.
TEST(FileSave, ARefusedReplacementIsPutDownToAStickyFolderOnlyWhenItIsTheCause)
{
    // Only root may hand files to other users, so without it the chown calls below would fail.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the folder and the file to other users";
    const uid_t me = ::geteuid();
    const uid_t other = ka_test::kOtherUser;
    const uid_t folder_owner = 4242;
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t folder_uid, file_uid;
        int error;
        bool explained;
    };
    // The first two rows meet all the conditions. Each of the other four changes one thing from
    // the first: 02775 lacks the 01000 bit that 03775 has, EIO is no refusal, or this user owns
    // the file or the folder.
    const Case cases[] = {
        {"another user's file in another's sticky folder", 03775, folder_owner, other, EPERM, true},
        {"refused with EACCES", 01777, folder_owner, other, EACCES, true},
        {"a folder without the sticky bit", 02775, folder_owner, other, EPERM, false},
        {"a failure of another kind", 03775, folder_owner, other, EIO, false},
        {"this user's file", 03775, folder_owner, me, EPERM, false},
        {"this user's folder", 03775, me, other, EPERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ka_test::TempDir dir;
        const fs::path folder = dir.path() / "team";
        const fs::path file = folder / "to-do-list.xlsx";
        fs::create_directory(folder);
        {
            std::ofstream(file) << "x";
        }
        // A group of -1 leaves the group as it is.
        ASSERT_EQ(::chown(file.c_str(), c.file_uid, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folder_uid, static_cast<gid_t>(-1)), 0);
        // The mode is set with chmod because the one given at creation is cut down by the umask.
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);

        const std::optional<std::string> reason = kept_by_owner(file, c.error);

        if (c.explained)
            EXPECT_EQ(reason, ka_test::sticky_folder_advice(file, "nobody"));
        else
            EXPECT_EQ(reason, std::nullopt);
    }
}

TEST(FileSave, LinksAreFollowedToTheFileTheyLeadTo)
{
    // The chain is link2.xlsx to link.xlsx to real/book.xlsx. The last target is relative, so it
    // must be read from the link's folder and not from the working directory.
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
    // A loop ends in an empty path with the error set, so a caller has to check the error before
    // using the path.
    EXPECT_EQ(resolve_links(dir / "loop-a", error), fs::path());
    EXPECT_EQ(error.value(), ELOOP);
}

} // namespace
} // namespace core
