#include "tasks/pending_rows.h"

#include "core/file_lock.h"
#include "core/file_save.h"
#include "core/json_file.h"
#include "tasks/time_log_writer.h"
#include "support/other_user.h"
#include "test_support.h"

#include <csignal>
#include <sys/resource.h>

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
    ASSERT_TRUE(PendingRows(file).merge(rows, {}));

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
    EXPECT_EQ(file.parent_path(), workbook.parent_path());
    // The first run ended two tasks and stopped before its next pass.
    ASSERT_TRUE(PendingRows(file).merge({row("Saisie"), row("Revue", "3")}, {}));

    PendingRows pending(file);
    std::vector<TimeLogRow> left, written;
    for (const auto& r : pending.load())
        (save_and_process_excel(r, workbook, Output{}) == WriteOutcome::Kept ? left : written)
            .push_back(r);
    ASSERT_TRUE(pending.merge(left, written));

    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(fs::exists(file));
    const auto view = openpyxl_view(workbook);
    EXPECT_EQ(cell(view, "F6"), nlohmann::json({"str", "Saisie"}));
    EXPECT_EQ(cell(view, "F7"), nlohmann::json({"str", "Revue"}));
    EXPECT_EQ(cell(view, "G7"), nlohmann::json({"number", 3.0}));
}

TEST(PendingRows, WritingTheLastRowRemovesTheFile)
{
    TempDir dir;
    const fs::path file = dir / "pending-time-log.json";
    PendingRows pending(file);
    ASSERT_TRUE(pending.merge({row("Saisie")}, {}));
    ASSERT_TRUE(fs::exists(file));

    EXPECT_TRUE(pending.merge({}, {row("Saisie")}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(pending.merge({}, {})); // nothing to remove is no failure
    EXPECT_TRUE(pending.load().empty());
}

// Other copies of the program share the file: a merge lets go only of the rows its writer saved
// and adds only the rows the file lacks, whatever else the file holds.
TEST(PendingRows, AMergeKeepsWhatOtherCopiesStoredAndLetsGoOfWrittenRows)
{
    const TimeLogRow a = row("A"), b = row("B"), c = row("C"), d = row("D");
    struct Case {
        std::string label;
        std::vector<TimeLogRow> in_file, kept, written, expected;
    };
    const std::vector<Case> cases = {
        {"another copy's rows stay", {a, b}, {c}, {}, {a, b, c}},
        {"rows the file has are not added twice", {a, b}, {b, c, d}, {}, {a, b, c, d}},
        {"a written row goes, the others stay", {a, b, c}, {c}, {b}, {a, c}},
        {"every copy of a written row goes", {a, b, a}, {}, {a}, {b}},
        {"a written row the file lacks is no failure", {a}, {}, {d}, {a}},
        {"kept rows keep their order", {}, {d, a, c}, {}, {d, a, c}},
    };
    for (const auto& [label, in_file, kept, written, expected] : cases) {
        SCOPED_TRACE(label);
        TempDir dir;
        const fs::path file = dir / "pending-time-log-me.json";
        if (!in_file.empty()) {
            write_bytes(file, core::Json(in_file).dump(2));
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        }
        std::string cause;

        ASSERT_TRUE(PendingRows(file).merge(kept, written, &cause)) << cause;

        EXPECT_EQ(PendingRows(file).load(), expected);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"pending-time-log-me.json"});
    }
}

// A pending file reached through a link is merged where it lives, under the lock of that file;
// the link stays.
TEST(PendingRows, ALinkedFileIsMergedWhereItLivesAndStaysALink)
{
    TempDir dir;
    const fs::path real = dir / "real" / "pending-time-log-me.json";
    fs::create_directories(real.parent_path());
    const fs::path link = dir / "pending-time-log-me.json";
    fs::create_symlink(real, link);

    ASSERT_TRUE(PendingRows(link).merge({row("Saisie")}, {}));
    ASSERT_TRUE(PendingRows(link).merge({row("Revue")}, {row("Saisie")}));

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(PendingRows(real).load(), std::vector<TimeLogRow>{row("Revue")});
    EXPECT_EQ(PendingRows(link).load(), std::vector<TimeLogRow>{row("Revue")});
}

// A file that cannot be read, or whose lock cannot be had, is never written over: it may hold
// rows this copy never saw.
TEST(PendingRows, AMergeWithoutTheLockOrTheFileLeavesTheFileAlone)
{
    TempDir dir;
    const fs::path file = dir / "pending-time-log-me.json";
    ASSERT_TRUE(PendingRows(file).merge({row("Other copy")}, {}));
    const std::string before = file_bytes(file);
    const fs::path lock = core::rewrite_lock_file(file);
    fs::create_symlink(dir / "elsewhere", lock);
    std::string cause;

    EXPECT_FALSE(PendingRows(file).merge({row("Mine")}, {row("Other copy")}, &cause));
    EXPECT_EQ(cause, "locking: '" + lock.string() + "': Too many levels of symbolic links");
    EXPECT_EQ(file_bytes(file), before);
    // A load still reads it.
    EXPECT_EQ(PendingRows(file).load(), std::vector<TimeLogRow>{row("Other copy")});

    fs::remove(lock);
    const fs::path unreadable = dir / "blocked" / "pending-time-log-me.json";
    fs::create_directories(unreadable);
    EXPECT_FALSE(PendingRows(unreadable).merge({row("Mine")}, {}, &cause));
    EXPECT_EQ(cause.rfind("reading: ", 0), 0u) << cause;
    EXPECT_TRUE(fs::is_directory(unreadable));
}

// Nothing readable: the original is kept aside, and the file goes.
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

        const LoadedRows loaded = PendingRows(file).load_with_notices();

        EXPECT_TRUE(loaded.rows.empty());
        EXPECT_EQ(loaded.notices.size(), 1u);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(file_bytes(dir / "pending-time-log.json.damaged"), "earlier");
        EXPECT_EQ(file_bytes(dir / "pending-time-log.json.damaged-1"), content);
    }
}

// A fixture copied in as the pending file of `dir`, then loaded; `original` gets its bytes.
LoadedRows load_fixture(const TempDir& dir, const std::string& name, std::string& original)
{
    original = file_bytes(xlsx::test::fixture(name));
    write_bytes(dir / "pending-time-log.json", original);
    return PendingRows(dir / "pending-time-log.json").load_with_notices();
}

// A file cut in its third row (a crash or a full disk while another program wrote it): the two
// rows before the cut come back, the original stays beside it, and the window is told.
TEST(PendingRows, FileCutShortGivesBackEveryWholeRow)
{
    TempDir dir;
    const fs::path file = dir / "pending-time-log.json";
    std::string cut;

    const LoadedRows loaded = load_fixture(dir, "pending-cut.json", cut);

    ASSERT_EQ(loaded.rows.size(), 2u);
    TimeLogRow second = row("Révision {compte} \"401\"", "42.00", "05/03/2025", "09:20");
    second["FIN"] = "10:02";
    EXPECT_EQ(loaded.rows[1], second);
    EXPECT_EQ(loaded.rows[0]["TACHES"], "Saisie TVA");
    const fs::path aside = dir / "pending-time-log.json.damaged";
    EXPECT_EQ(loaded.notices,
              std::vector<std::string>{"⚠️ The pending time-log file was damaged: 2 row(s) "
                                       "recovered, 1 could not be read. The original is kept as '" +
                                       aside.string() + "'.\n"});
    EXPECT_EQ(file_bytes(aside), cut);
    // The file now holds the recovered rows, and reads as intact.
    const LoadedRows again = PendingRows(file).load_with_notices();
    EXPECT_EQ(again.rows, loaded.rows);
    EXPECT_TRUE(again.notices.empty());
    EXPECT_EQ(folder_names(dir.path()),
              (std::vector<std::string>{"pending-time-log.json", "pending-time-log.json.damaged"}));
}

// Rows of the wrong shape: what the writer can write is kept (a number as its text, a missing
// end or duration as empty), what it cannot (no day, no start, a name that is not one) stays in
// the original only.
TEST(PendingRows, RowsWithWrongTypedFieldsAreRecoveredWhenTheyCanBeWritten)
{
    TempDir dir;
    const fs::path file = dir / "pending-time-log.json";
    std::string original;

    const LoadedRows loaded = load_fixture(dir, "pending-wrong-types.json", original);

    TimeLogRow numeric = row("2024", "12.5", "05/03/2025", "09:05");
    numeric["FIN"] = "09:17";
    TimeLogRow bare = row("Sans fin ni durée", "", "06/03/2025", "11:00");
    bare["FIN"] = "";
    TimeLogRow extra = row("Appel", "15.00", "06/03/2025", "11:30");
    extra["FIN"] = "11:45";
    EXPECT_EQ(loaded.rows, (std::vector<TimeLogRow>{numeric, bare, extra}));
    ASSERT_EQ(loaded.notices.size(), 1u);
    EXPECT_EQ(loaded.notices[0].rfind("⚠️ The pending time-log file was damaged: 3 row(s) "
                                      "recovered, 3 could not be read.",
                                      0),
              0u)
        << loaded.notices[0];
    EXPECT_EQ(file_bytes(dir / "pending-time-log.json.damaged"), original);
    EXPECT_EQ(PendingRows(file).load(), loaded.rows);
}

// Damage in one record, in a file as this program writes it: only the records the damage touches
// are lost; every row after it comes back, and the notice counts what was lost.
TEST(PendingRows, DamageCostsOnlyTheRecordsItTouches)
{
    const std::vector<TimeLogRow> rows = {row("one"), row("Dire \"bonjour\" {à tous}"),
                                          row("three")};
    const std::string intact = core::Json(rows).dump(2, ' ', false) + "\n";
    const auto changed = [&intact](const std::string& from, const std::string& to) {
        std::string text = intact;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string good_record = core::Json(rows[2]).dump(4, ' ', false);
    struct Case {
        const char* what;
        std::string text;
        std::vector<TimeLogRow> recovered;
        std::size_t lost;
    };
    const Case cases[] = {
        {"a quote lost at the end of a text", changed("\"one\"", "\"one"), {rows[1], rows[2]}, 1},
        {"a quote lost at the start of a text", changed("\"one\"", "one\""), {rows[1], rows[2]},
         1},
        {"a backslash lost before a quote", changed("\\\"bonjour\\\"", "\\\"bonjour\""),
         {rows[0], rows[2]}, 1},
        {"a closing brace lost", changed("\n  },\n  {\n    \"DATE\"", "\n  ,\n  {\n    \"DATE\""),
         {rows[1], rows[2]}, 1},
        {"a stray \"{\" text before a good row", "[\n  \"{\",\n  " + good_record + "\n]\n",
         {rows[2]}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "pending-time-log.json";
        write_bytes(file, c.text);

        const LoadedRows loaded = PendingRows(file).load_with_notices();

        EXPECT_EQ(loaded.rows, c.recovered) << c.text;
        ASSERT_EQ(loaded.notices.size(), 1u);
        const std::string counts = std::to_string(c.recovered.size()) + " row(s) recovered, " +
                                   std::to_string(c.lost) + " could not be read";
        EXPECT_NE(loaded.notices[0].find(counts), std::string::npos) << loaded.notices[0];
    }
}

// A damaged file whose original cannot be kept aside (no hard links, no room for a copy) is never
// rewritten, or what could not be read would be lost for good: the merge fails and says why.
TEST(PendingRows, ADamagedFileThatCannotBeKeptAsideIsNeverRewritten)
{
    TempDir dir;
    const fs::path file = dir / "pending-time-log.json";
    const std::string long_name(1500, 'x');
    std::string damaged =
        core::Json(std::vector<TimeLogRow>{row(long_name), row("one")}).dump(2, ' ', false);
    damaged.erase(damaged.find(long_name) + long_name.size(), 1); // its closing quote lost
    write_bytes(file, damaged);

    const int status = ka_test::in_child_process(std::nullopt, dir.path(), true, [&] {
        ::setenv("KA_TEST_LINKS", "none", 1);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1024; // room for the merged rows, none for a copy of the original
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string cause;
        const bool stored = PendingRows(file).merge({row("two")}, {}, &cause);
        return !stored && cause.rfind("keeping the damaged file aside: ", 0) == 0;
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(file_bytes(file), damaged);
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

    ASSERT_TRUE(PendingRows(file).merge({row("Sa\xFFisie")}, {}));

    const auto loaded = PendingRows(file).load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["TACHES"], "Saisie");
}

TEST(PendingRows, UnwritablePlaceReportsFailureAndLeavesNoTemporary)
{
    TempDir dir;
    // A file where the folder should be: nothing can be created under it.
    write_bytes(dir / "todofiles", "not a folder");
    EXPECT_FALSE(
        PendingRows(dir / "todofiles" / "pending-time-log.json").merge({row("Saisie")}, {}));

    // A folder where the file should be: the rename cannot replace it, and no temporary is left.
    fs::create_directories(dir / "blocked" / "pending-time-log.json");
    EXPECT_FALSE(
        PendingRows(dir / "blocked" / "pending-time-log.json").merge({row("Saisie")}, {}));
    EXPECT_EQ(folder_names(dir / "blocked"), std::vector<std::string>{"pending-time-log.json"});
}

// A store killed before its rename leaves its temporary file; the next store, of rows or of
// none, removes those over an hour old, and nothing that is not certainly one of them.
TEST(PendingRows, TemporariesOfStoresBrokenOffGoAfterAnHourAtTheNextStore)
{
    for (const bool with_rows : {true, false}) {
        TempDir dir;
        const fs::path file = dir / "todofiles" / "pending-time-log.json";
        const fs::path folder = file.parent_path();
        fs::create_directories(folder);
        const auto now = fs::file_time_type::clock::now();
        struct Leftover {
            std::string name;
            std::chrono::minutes age;
            bool removed;
        };
        const std::vector<Leftover> leftovers = {
            {".pending-time-log.json.tmp-4242-0", std::chrono::minutes(120), true},
            {".pending-time-log.json.tmp-4242-1", std::chrono::minutes(1), false}, // under way
            {".other.json.tmp-4242-2", std::chrono::minutes(120), false},
            {"pending-time-log.json.tmp-4242-3", std::chrono::minutes(120), false},
            {".pending-time-log.json.tmp-4242-x", std::chrono::minutes(120), false},
            {".pending-time-log.json.bak", std::chrono::minutes(120), false},
        };
        for (const auto& l : leftovers) {
            write_bytes(folder / l.name, "[");
            fs::last_write_time(folder / l.name, now - l.age);
        }

        ASSERT_TRUE(PendingRows(file).merge(
            with_rows ? std::vector{row("Saisie")} : std::vector<TimeLogRow>{}, {}));

        for (const auto& l : leftovers)
            EXPECT_EQ(fs::exists(folder / l.name), !l.removed) << l.name << " " << with_rows;
        EXPECT_EQ(fs::exists(file), with_rows);
    }
}

// Process numbers come back: a store broken off by a process that had this one's number left
// the names this process would take next; the store passes over them and leaves them alone.
TEST(PendingRows, TemporaryNamesAnEarlierProcessLeftAreNotInTheWay)
{
    TempDir dir;
    const fs::path file = dir / "todofiles" / "pending-time-log.json";
    fs::create_directories(file.parent_path());
    const std::string taken = core::temporary_for(file).filename().string();
    const std::string stem = taken.substr(0, taken.rfind('-') + 1);
    const unsigned next = static_cast<unsigned>(std::stoul(taken.substr(stem.size()))) + 1;
    std::vector<std::string> leftovers;
    for (unsigned n = next; n < next + 8; ++n) {
        leftovers.push_back(stem + std::to_string(n));
        write_bytes(file.parent_path() / leftovers.back(), "[");
    }

    ASSERT_TRUE(PendingRows(file).merge({row("Saisie")}, {}));
    EXPECT_EQ(PendingRows(file).load(), std::vector<TimeLogRow>{row("Saisie")});
    for (const std::string& name : leftovers)
        EXPECT_EQ(file_bytes(file.parent_path() / name), "[") << name;
}

} // namespace
} // namespace tasks
