// How a save puts the workbook on the disk: through links, flushed, and tidy after interrupted
// saves.
#include "test_support.h"

#include "core/file_save.h"
#include "core/logging.h"
#include "support/files.h"
#include "support/other_user.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using xlsx::CellValue;
using xlsx::test::TempDir;

std::string bytes_of(const fs::path& path)
{
    std::ostringstream read;
    read << std::ifstream(path, std::ios::binary).rdbuf();
    return read.str();
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Save, LinkedWorkbookIsSavedWhereItLivesAndStaysALink)
{
    TempDir dir;
    fs::create_directories(dir / "real");
    auto real = dir / "real" / "to-do-list.xlsx";
    xlsx::Workbook::create("daily-bot").save(real);
    // A relative link, and an absolute link to that link.
    fs::create_symlink(fs::path("real") / "to-do-list.xlsx", dir / "link.xlsx");
    fs::create_symlink(dir / "link.xlsx", dir / "link2.xlsx");
    std::uint32_t row = 6;
    for (const char* name : {"link.xlsx", "link2.xlsx"}) {
        auto wb = xlsx::Workbook::load(dir / name);
        wb.sheet("daily-bot")->set_value(row, 6, std::string(name));
        wb.save();
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(wb.path(), dir / name);
        auto back = xlsx::Workbook::load(real);
        EXPECT_EQ(back.sheet("daily-bot")->value(row, 6), CellValue{std::string(name)}) << name;
        ++row;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.xlsx", "link2.xlsx", "real"}));
    EXPECT_EQ(names_in(dir / "real"), (std::vector<std::string>{"to-do-list.xlsx"}));
}

TEST(Save, TheNewFileReachesTheDiskBeforeTheRenameAndTheFolderAfter)
{
    TempDir dir;
    auto path = dir / "book.xlsx";
    xlsx::Workbook::create("s").save(path);
    const std::string old_bytes = bytes_of(path);
    struct Call {
        fs::path file;
        bool target_was_old;
    };
    std::vector<Call> calls;
    auto wb = xlsx::Workbook::load(path);
    wb.set_file_sync([&](int fd, const fs::path& file) {
        EXPECT_GE(fd, 0);
        calls.push_back({file, bytes_of(path) == old_bytes});
        return 0;
    });
    wb.sheet("s")->set_value(1, 1, std::string("new"));
    wb.save();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file.parent_path(), dir.path());
    EXPECT_EQ(calls[0].file.filename().string().rfind(".book.xlsx.tmp-", 0), 0u) << calls[0].file;
    EXPECT_TRUE(calls[0].target_was_old);
    EXPECT_EQ(calls[1].file, dir.path());
    EXPECT_FALSE(calls[1].target_was_old);
}

TEST(Save, AFailedFlushKeepsTheOldFileAndLeavesNothingBehind)
{
    for (int error : {EIO, ENOSPC}) {
        TempDir dir;
        auto path = dir / "book.xlsx";
        xlsx::Workbook::create("s").save(path);
        const std::string old_bytes = bytes_of(path);
        auto wb = xlsx::Workbook::load(path);
        wb.set_file_sync([&](int, const fs::path&) { return error; });
        wb.sheet("s")->set_value(1, 1, std::string("lost"));
        try {
            wb.save();
            ADD_FAILURE() << "saved although the flush failed with " << error;
        } catch (const xlsx::Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(error)), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(bytes_of(path), old_bytes);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"book.xlsx"}));
    }
}

TEST(Save, AFolderThatCannotBeFlushedIsLoggedOnceTheFileIsInPlace)
{
    TempDir dir;
    auto path = dir / "book.xlsx";
    std::string log;
    core::logging::set_sink([&](std::string_view line) { log += line; });
    auto wb = xlsx::Workbook::create("s");
    wb.set_file_sync([&](int, const fs::path& file) { return file == dir.path() ? EINVAL : 0; });
    wb.sheet("s")->set_value(1, 1, std::string("kept"));
    EXPECT_NO_THROW(wb.save(path));
    core::logging::set_sink({});
    EXPECT_EQ(xlsx::Workbook::load(path).sheet("s")->value(1, 1), CellValue{std::string("kept")});
    EXPECT_NE(log.find("could not be flushed"), std::string::npos) << log;
}

TEST(Save, TemporaryFilesOfInterruptedSavesGoAfterAnHour)
{
    TempDir dir;
    auto path = dir / "book.xlsx";
    xlsx::Workbook::create("s").save(path);
    const auto now = fs::file_time_type::clock::now();
    const auto two_hours_ago = now - std::chrono::hours(2);
    struct Leftover {
        const char* name;
        bool old;
        bool removed;
    };
    const Leftover leftovers[] = {
        {".book.xlsx.tmp-1234-0", true, true},
        {".other.XLSX.tmp-77-12", true, true},   // another workbook of the folder
        {".book.xlsx.tmp-1234-1", false, false}, // a save under way
        // The file the archive library writes first, under our name and a suffix of its own.
        {".book.xlsx.tmp-1234-2.ah34fh", true, true},
        {".other.xlsm.tmp-5-6.Zq09Ab", true, true},
        {".book.xlsx.tmp-1234-3.ah34fh", false, false},
        {".notes.txt.tmp-1-2", true, false},
        {".notes.txt.tmp-1-2.ah34fh", true, false},
        {"book.xlsx.tmp-1-2", true, false},
        {".book.xlsx.tmp-1-x", true, false},
        {".book.xlsx.tmp-1", true, false},
        {".book.xlsx.tmp-1-2.ah34f", true, false},
        {".book.xlsx.tmp-1-2.ah-4fh", true, false},
        {".book.xlsx.tmp-1-2.ah34fh.x", true, false},
    };
    for (const auto& l : leftovers) {
        std::ofstream(dir / l.name) << "partial";
        fs::last_write_time(dir / l.name, l.old ? two_hours_ago : now - std::chrono::minutes(1));
    }
    fs::create_directory(dir / ".dir.xlsx.tmp-1-1");
    fs::last_write_time(dir / ".dir.xlsx.tmp-1-1", two_hours_ago);
    // A link under our name stays, and so does the old file it leads to.
    std::ofstream(dir / "old-data") << "kept";
    fs::last_write_time(dir / "old-data", two_hours_ago);
    fs::create_symlink("old-data", dir / ".book.xlsx.tmp-9-9");

    auto wb = xlsx::Workbook::load(path);
    wb.sheet("s")->set_value(1, 1, 1.5);
    wb.save();
    for (const auto& l : leftovers)
        EXPECT_EQ(fs::exists(dir / l.name), !l.removed) << l.name;
    EXPECT_TRUE(fs::is_directory(dir / ".dir.xlsx.tmp-1-1"));
    EXPECT_TRUE(fs::is_symlink(dir / ".book.xlsx.tmp-9-9"));
    EXPECT_EQ(bytes_of(dir / "old-data"), "kept");
    EXPECT_EQ(xlsx::Workbook::load(path).sheet("s")->value(1, 1), CellValue{1.5});
}

// The archive library writes the package to a file it names itself and renames that file to
// ours only at the end, so a save killed in between leaves the library's file: its name must
// read as a temporary of the workbook, whatever random part the library chose.
TEST(Save, TheArchiveLibrarysOwnTemporaryReadsAsTheWorkbooks)
{
    TempDir dir;
    const fs::path temp = core::temporary_for(dir / "book.xlsx");
    struct Seen {
        fs::path folder;
        std::set<std::string> names;
    } seen{dir.path(), {}};
    int code = 0;
    zip_t* zip = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr) << code;
    const std::string text(1 << 16, 'a');
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(zip, "part.xml", source, ZIP_FL_ENC_UTF_8), 0);
    // Called while the archive is being written, its temporary file open.
    zip_register_progress_callback_with_state(
        zip, 0.0,
        [](zip_t*, double, void* state) {
            auto& found = *static_cast<Seen*>(state);
            for (const auto& entry : fs::directory_iterator(found.folder))
                found.names.insert(entry.path().filename().string());
        },
        nullptr, &seen);
    ASSERT_EQ(zip_close(zip), 0);

    seen.names.erase(temp.filename().string());
    ASSERT_EQ(seen.names.size(), 1u) << "the library wrote no temporary file of its own";
    const std::string name = *seen.names.begin();
    EXPECT_EQ(name.rfind(temp.filename().string() + ".", 0), 0u) << name;
    EXPECT_EQ(core::temporary_target(name), std::optional<std::string>("book.xlsx")) << name;
}

// What stands at the names a save would give its temporary file (links planted in a shared
// folder, a leftover) is passed over: neither written through nor replaced.
TEST(Save, WhatStandsAtTheNamesOfItsTemporaryFileIsLeftAlone)
{
    for (const bool hard_link_first : {false, true}) {
        SCOPED_TRACE(hard_link_first ? "hard link first" : "symbolic link first");
        TempDir dir;
        const auto path = dir / "book.xlsx";
        const auto victim = dir / "victim.txt";
        xlsx::Workbook::create("s").save(path);
        const std::string old_bytes = bytes_of(path);
        std::ofstream(victim) << "victim";
        auto names = ka_test::next_temporaries(path, 2);
        if (hard_link_first)
            std::swap(names[0], names[1]);
        fs::create_symlink(victim, names[0]);
        fs::create_hard_link(path, names[1]);

        auto wb = xlsx::Workbook::load(path);
        wb.sheet("s")->set_value(1, 1, std::string("new"));
        wb.save();

        EXPECT_EQ(xlsx::Workbook::load(path).sheet("s")->value(1, 1),
                  CellValue{std::string("new")});
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(bytes_of(victim), "victim");
        EXPECT_TRUE(fs::is_symlink(names[0]));
        EXPECT_EQ(bytes_of(names[1]), old_bytes);
        std::vector<std::string> expected = {"book.xlsx", names[0].filename().string(),
                                             names[1].filename().string(), "victim.txt"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir.path()), expected);
    }
}

// Another user saves a workbook of a shared folder without the set-group-ID bit: as a member of
// the workbook's group, the save keeps that group and the mode, so that its owner may still
// save it; as no member (who may write it all the same), the save still goes through, with that
// user's own group, which gets the rights everyone else had. Either way both may go on saving it
// in turn: a group with fewer rights than the others would shut that user out once the owner
// saved it again.
TEST(Save, ASaveByAnotherUserKeepsTheWorkbooksGroupWhereItMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as a second user";
    constexpr gid_t kShared = 100; // "users"
    // The writers' own mask gives new files fewer rights for the group than for the others' in
    // the shared folder's workbook.
    const ka_test::ScopedMask mask(022);
    for (const bool member : {true, false}) {
        SCOPED_TRACE(member ? "a member of its group" : "no member of its group");
        TempDir dir;
        const fs::path folder = dir / "shared";
        fs::create_directories(folder);
        fs::permissions(dir.path(), fs::perms::all);
        fs::permissions(folder, fs::perms::all);
        const fs::path path = folder / "to-do-list.xlsx";
        xlsx::Workbook::create("daily-bot").save(path);
        ASSERT_EQ(::chown(path.c_str(), 0, kShared), 0);
        const mode_t mode = member ? 0664 : 0666;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        auto write = [&](const std::string& text) {
            xlsx::Workbook book = xlsx::Workbook::load(path);
            book.sheet("daily-bot")->set_value(6, 6, text);
            book.save(path);
            return true;
        };
        auto write_as_other = [&](const std::string& text) {
            return ka_test::in_child_process(
                ka_test::kOtherUser, folder, true, [&] { return write(text); },
                member ? std::vector<gid_t>{kShared} : std::vector<gid_t>{});
        };

        const int status = write_as_other("Other");
        if (status == ka_test::kCannotReach)
            GTEST_SKIP() << "another user cannot reach " << folder;
        ASSERT_EQ(status, 0);

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, member ? kShared : static_cast<gid_t>(ka_test::kOtherUser));
        const mode_t others_rights = mode & S_IRWXO;
        EXPECT_EQ(st.st_mode & 07777,
                  member ? mode : (mode & ~static_cast<mode_t>(S_IRWXG)) | (others_rights << 3));
        EXPECT_EQ(std::get<std::string>(xlsx::Workbook::load(path).sheet("daily-bot")->value(6, 6)),
                  "Other");

        // The owner saves it again, then the other user once more.
        ASSERT_TRUE(write("Owner"));
        EXPECT_EQ(write_as_other("Other again"), 0);
        EXPECT_EQ(std::get<std::string>(xlsx::Workbook::load(path).sheet("daily-bot")->value(6, 6)),
                  "Other again");
    }
}

} // namespace
