#include "tasks/time_log_queue.h"

#include "core/clock.h"
#include "core/file_lock.h"
#include "support/fake_clock.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tasks {
namespace {

namespace fs = std::filesystem;
using namespace tasks::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::pair<std::string, std::string>>;

const std::string kWarn = "\xE2\x9A\xA0\xEF\xB8\x8F ";

// Stands in for the workbook: answers with the scripted outcomes (Saved once they are used
// up) and notes when, on the fake clock, each row was tried.
struct FakeWriter {
    const core::FakeClock& clock;
    std::deque<WriteOutcome> outcomes;
    std::vector<std::pair<std::string, std::int64_t>> calls; // name, seconds since the start

    TimeLogQueue::Writer writer()
    {
        return [this](const TimeLogRow& row, const fs::path&, const Output&) {
            calls.emplace_back(row.at("TACHES").get<std::string>(),
                               std::chrono::duration_cast<std::chrono::seconds>(
                                   clock.monotonic().time_since_epoch())
                                   .count());
            if (outcomes.empty())
                return WriteOutcome::Saved;
            const WriteOutcome outcome = outcomes.front();
            outcomes.pop_front();
            return outcome;
        };
    }
};

// The pending-rows file as a seam: fails with the scripted causes, then stores.
struct FakeStore {
    std::deque<std::string> failures;
    std::vector<std::vector<TimeLogRow>> stored;
    // At each store that succeeded, the rows the file was told it may let go of.
    std::vector<std::vector<TimeLogRow>> let_go;

    TimeLogQueue::Store store()
    {
        return [this](const std::vector<TimeLogRow>& rows, const std::vector<TimeLogRow>& written,
                      std::vector<TimeLogRow>&, std::string& cause) {
            if (!failures.empty()) {
                cause = failures.front();
                failures.pop_front();
                return false;
            }
            stored.push_back(rows);
            let_go.push_back(written);
            return true;
        };
    }
};

class TimeLogQueueTest : public ::testing::Test {
protected:
    fs::path workbook() const { return dir / update_formula::TODO_SHEET.workbook; }

    TimeLogQueue make(TimeLogQueue::Writer writer = {}, TimeLogQueue::Store store = {})
    {
        return TimeLogQueue(workbook(), pane.output(),
                            {&clock, std::move(writer), std::move(store)});
    }

    // Ticks the queue every 15 s, as the panel's timer does, for `span`.
    void ticks(TimeLogQueue& queue, std::chrono::seconds span)
    {
        for (auto t = 0s; t < span; t += 15s) {
            clock.advance(15s);
            queue.write_due();
        }
    }

    TempDir dir;
    core::FakeClock clock;
    Pane pane;
};

TEST_F(TimeLogQueueTest, ARefusedWorkbookIsTriedAgainAfterLongerAndLongerPauses)
{
    FakeWriter writer{clock, {}, {}};
    writer.outcomes.assign(7, WriteOutcome::Kept);
    TimeLogQueue queue = make(writer.writer());
    queue.append(row("Bilan"));
    queue.write_due();
    ticks(queue, 10min);
    // Pauses of 15, 30, 60 and then 120 s at most; the eighth try writes the row.
    std::vector<std::int64_t> times;
    for (const auto& call : writer.calls)
        times.push_back(call.second);
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 15, 45, 105, 225, 345, 465, 585}));
    EXPECT_TRUE(queue.rows().empty());

    // Once written, a new row is tried at the next tick again.
    queue.append(row("Revue"));
    ticks(queue, 15s);
    EXPECT_EQ(writer.calls.back(), (std::pair<std::string, std::int64_t>{"Revue", 615}));
    EXPECT_FALSE(fs::exists(queue.pending_file()));
}

// While an older row is stuck, every later task still hears that it is queued, once, and then
// that it is written.
TEST_F(TimeLogQueueTest, TasksEndedWhileTheWorkbookIsLockedEachGetTheirOwnLines)
{
    Pane setup;
    ASSERT_EQ(save_and_process_excel(row("Setup"), workbook(), setup.output()),
              WriteOutcome::Saved);
    const fs::path lock = workbook().parent_path() / "~$to-do-list.xlsx";
    write_bytes(lock, "owner");
    TimeLogQueue queue = make();
    queue.append(row("First"));
    queue.append(row("Second"));

    queue.write_due();
    EXPECT_EQ(
        pane.lines,
        (Lines{{"Saving 2 task(s) to Excel...\n", "system"},
               {"Processing task 'First' (Attempt 1)... ", "system"},
               {"❌ Excel Error: 'to-do-list.xlsx' is open in another program "
                "(~$to-do-list.xlsx).\n",
                "alert_down"},
               {kWarn + "Task 'First' is kept and will be saved at the next pass.\n", "alert_down"},
               {kWarn + "Task 'Second' is queued behind 'First' and will be saved at the "
                        "next pass.\n",
                "alert_down"}}));
    pane.lines.clear();

    // The retries stay quiet; a task ended meanwhile is told about at the next tick.
    ticks(queue, 5min);
    EXPECT_TRUE(pane.lines.empty()) << pane.text();
    queue.append(row("Third"));
    ticks(queue, 15s); // the next try is due only at 345 s

    EXPECT_EQ(pane.lines, (Lines{{kWarn + "Task 'Third' is queued behind 'First' and will be "
                                          "saved at the next pass.\n",
                                  "alert_down"}}));
    pane.lines.clear();

    fs::remove(lock);
    ticks(queue, 2min);
    const std::string text = pane.text();
    EXPECT_EQ(text.rfind("Saving 3 task(s) to Excel...\n", 0), 0u) << text;
    for (const auto& [name, row_number] :
         std::vector<std::pair<std::string, int>>{{"First", 7}, {"Second", 8}, {"Third", 9}}) {
        const std::string written =
            "✅ Task '" + name + "' processed and saved (Row " + std::to_string(row_number) + ").\n";
        EXPECT_NE(text.find(written), std::string::npos) << name << "\n" << text;
    }
    EXPECT_TRUE(queue.rows().empty());
    EXPECT_FALSE(fs::exists(queue.pending_file()));
}

TEST_F(TimeLogQueueTest, RowsThePendingFileCannotHoldAreShownAndCloseAsksFirst)
{
    const std::string full = "writing: No space left on device";
    FakeWriter writer{clock, {WriteOutcome::Kept}, {}};
    FakeStore store{{full, full}, {}, {}};
    TimeLogQueue queue = make(writer.writer(), store.store());
    const std::string file = queue.pending_file().string();
    const Lines failure_line = {
        {"❌ Could not store the ended tasks in '" + file + "' (" + full +
             "): 1 task(s) exist only in memory and are lost if the program ends before the "
             "workbook takes them.\n",
         "alert_down"}};

    queue.append(row("Bilan"));
    EXPECT_EQ(pane.lines, failure_line);
    ASSERT_TRUE(queue.unsaved_in_memory());
    EXPECT_EQ(queue.unsaved_in_memory()->count, 1u);
    pane.lines.clear();
    queue.append(row("Revue")); // the same cause again is not repeated
    EXPECT_TRUE(pane.lines.empty()) << pane.text();

    // Closing writes first; the workbook refuses and the pending file still does: the question
    // comes with the count and the cause, and staying keeps the rows.
    std::vector<std::pair<std::size_t, std::string>> asked;
    const auto stay = [&asked](std::size_t count, const std::string& cause) {
        asked.emplace_back(count, cause);
        return false;
    };
    store.failures = {full};
    EXPECT_FALSE(queue.flush_before_close(stay));
    EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::string>>{{2, full}}));
    EXPECT_EQ(queue.rows().size(), 2u);

    // The workbook takes them at the next try: nothing is lost, nothing asked.
    EXPECT_TRUE(queue.flush_before_close(stay));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(queue.rows().empty());
    EXPECT_FALSE(queue.unsaved_in_memory());

    // A pending file that works again says so.
    store.failures = {full};
    pane.lines.clear();
    queue.append(row("Lettrage"));
    EXPECT_EQ(pane.lines, failure_line);
    queue.append(row("Saisie"));
    EXPECT_EQ(pane.lines.back(),
              (std::pair<std::string, std::string>{
                  "The ended tasks are stored again in '" + file + "'.\n", "system"}));
    EXPECT_FALSE(queue.unsaved_in_memory());
    EXPECT_EQ(store.stored.back(), (std::vector<TimeLogRow>{row("Lettrage"), row("Saisie")}));
}

// A row that exists only in memory reaches the pending file at the first pass after room
// comes back, though the workbook still refuses it and nothing else changes.
TEST_F(TimeLogQueueTest, RowsOnlyInMemoryAreStoredAgainAtEveryPassUntilTheStoreTakesThem)
{
    const std::string full = "writing: No space left on device";
    FakeWriter writer{clock, {}, {}};
    writer.outcomes.assign(10, WriteOutcome::Kept);
    FakeStore store{{full, full, full}, {}, {}};
    TimeLogQueue queue = make(writer.writer(), store.store());
    const std::string file = queue.pending_file().string();

    queue.append(row("Bilan")); // the store fails (1)
    queue.write_due();          // attempt due at 0 s: kept, store fails (2)
    clock.advance(15s);
    queue.write_due(); // attempt due at 15 s: kept, store fails (3); next at 45 s
    EXPECT_TRUE(store.stored.empty());
    ASSERT_TRUE(queue.unsaved_in_memory());

    clock.advance(15s);
    queue.write_due(); // 30 s: no attempt due, but the store is tried and takes it
    EXPECT_EQ(store.stored, (std::vector<std::vector<TimeLogRow>>{{row("Bilan")}}));
    EXPECT_FALSE(queue.unsaved_in_memory());
    EXPECT_EQ(writer.calls.size(), 2u);
    const std::string text = pane.text();
    const std::string failure = "Could not store the ended tasks in '" + file + "'";
    const std::string again = "The ended tasks are stored again in '" + file + "'.\n";
    EXPECT_EQ(text.find(failure), text.rfind(failure)) << text;
    ASSERT_NE(text.find(again), std::string::npos) << text;
    EXPECT_EQ(text.find(again), text.rfind(again)) << text;

    // Stored, the queue is not stored again while it does not change.
    ticks(queue, 2min);
    EXPECT_EQ(store.stored.size(), 1u);
    EXPECT_EQ(queue.rows(), (std::vector<TimeLogRow>{row("Bilan")}));
}

// A row the workbook took while the pending file refused every store is still named to the next
// store that succeeds, so that the file lets go of it then; once stored, it is named no more.
TEST_F(TimeLogQueueTest, RowsSavedWhileThePendingFileRefusedAreLetGoOfAtTheNextStore)
{
    const std::string busy = "locking: held by another copy of the program";
    FakeWriter writer{clock, {}, {}};
    FakeStore store{{busy, busy}, {}, {}};
    TimeLogQueue queue = make(writer.writer(), store.store());

    queue.append(row("Bilan")); // the store fails (1)
    queue.write_due();          // saved; the pass's store, letting go of it, fails (2)
    queue.append(row("Revue")); // the store takes the queue and lets go of the saved row

    EXPECT_EQ(store.stored, (std::vector<std::vector<TimeLogRow>>{{row("Revue")}}));
    EXPECT_EQ(store.let_go, (std::vector<std::vector<TimeLogRow>>{{row("Bilan")}}));
    queue.append(row("Synthèse"));
    EXPECT_EQ(store.let_go.back(), std::vector<TimeLogRow>{});
}

// A store that fails after the pass saved the last rows of the queue is still owed: the next
// pass, or closing, stores again, so that the pending file lets go of the saved rows before the
// program ends and a later start does not write them twice. Nothing is only in memory meanwhile.
TEST_F(TimeLogQueueTest, AStoreThatFailedIsOwedThoughTheQueueEmptied)
{
    const std::string busy = "locking: held by another copy of the program";
    struct Case {
        const char* label;
        std::function<void(TimeLogQueue&)> then;
    };
    const Case cases[] = {
        {"the next pass", [](TimeLogQueue& queue) { queue.write_due(); }},
        {"closing", [](TimeLogQueue& queue) { EXPECT_TRUE(queue.flush_before_close({})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeWriter writer{clock, {}, {}};
        FakeStore store{{}, {}, {}};
        TimeLogQueue queue = make(writer.writer(), store.store());
        queue.append(row("Bilan"));
        store.failures = {busy};
        queue.write_due(); // saved; the store that lets go of it fails
        ASSERT_TRUE(queue.rows().empty());
        ASSERT_EQ(store.let_go.size(), 1u);
        EXPECT_FALSE(queue.unsaved_in_memory());

        c.then(queue);

        EXPECT_EQ(store.let_go, (std::vector<std::vector<TimeLogRow>>{{}, {row("Bilan")}}));
        EXPECT_EQ(store.stored.back(), std::vector<TimeLogRow>{});
        // Stored, nothing more is owed.
        queue.write_due();
        EXPECT_TRUE(queue.flush_before_close({}));
        EXPECT_EQ(store.let_go.size(), 2u);
        EXPECT_EQ(pane.text().find("exist only in memory"), std::string::npos) << pane.text();
    }
}

// A pass that saves several rows changes the pending file once, so that it waits for another
// copy's merge at most once, whatever the number of rows; until that store succeeds, the saved
// rows are still named to it.
TEST_F(TimeLogQueueTest, APassStoresThePendingFileOnceWhateverTheNumberOfRows)
{
    FakeWriter writer{clock, {WriteOutcome::Kept}, {}};
    const std::string busy = "locking: held by another copy of the program";
    FakeStore store{{}, {}, {}};
    TimeLogQueue queue = make(writer.writer(), store.store());
    const std::vector<TimeLogRow> rows = {row("Bilan"), row("Revue"), row("Saisie"),
                                          row("Synthèse")};
    for (const TimeLogRow& r : rows) {
        queue.append(r);
        queue.write_due(); // the first is kept: the workbook refuses; then no attempt is due
    }
    ASSERT_EQ(store.stored.size(), 4u);

    store.failures = {busy};
    clock.advance(5min);
    queue.write_due(); // all four saved; the one store fails
    EXPECT_EQ(store.stored.size(), 4u);
    EXPECT_TRUE(queue.rows().empty());

    queue.write_due(); // nothing queued, but the store is owed: it names the four saved rows
    ASSERT_EQ(store.stored.size(), 5u);
    EXPECT_EQ(store.let_go.back(), rows);
    queue.write_due(); // nothing queued, nothing owed: nothing to store
    queue.append(row("Appel"));
    ASSERT_EQ(store.stored.size(), 6u);
    EXPECT_EQ(store.let_go.back(), std::vector<TimeLogRow>{});
}

// The same with the real pending file: a writer that keeps refusing, and a folder standing
// where the file goes until it is taken away.
TEST_F(TimeLogQueueTest, ThePendingFileHoldsTheRowAfterTheNextPassOnceItCanBeWritten)
{
    FakeWriter writer{clock, {}, {}};
    writer.outcomes.assign(10, WriteOutcome::Kept);
    TimeLogQueue queue = make(writer.writer());
    fs::create_directories(queue.pending_file() / "in-the-way");

    queue.append(row("Bilan"));
    queue.write_due();
    ASSERT_TRUE(queue.unsaved_in_memory());
    fs::remove_all(queue.pending_file());
    clock.advance(15s);
    queue.write_due();
    EXPECT_FALSE(queue.unsaved_in_memory());
    EXPECT_EQ(PendingRows(queue.pending_file()).load(), (std::vector<TimeLogRow>{row("Bilan")}));
}

TEST_F(TimeLogQueueTest, CloseAsksNothingWhenThePendingFileHoldsTheRows)
{
    FakeWriter writer{clock, {WriteOutcome::Kept}, {}};
    TimeLogQueue queue = make(writer.writer());
    queue.append(row("Bilan"));
    bool asked = false;
    EXPECT_TRUE(queue.flush_before_close([&asked](std::size_t, const std::string&) {
        asked = true;
        return false;
    }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(PendingRows(queue.pending_file()).load(), (std::vector<TimeLogRow>{row("Bilan")}));
}

// Every wait of the queue for a lock (its writer's, its store's) pauses through the queue's
// pause, in which the window's event loop runs and may call the queue again: a task ended, a
// pass, a close. None of these runs inside the call that waits, so that neither the writer nor
// the store is ever entered twice, and no store waits for the lock its own call holds; the row
// joins the queue and the pending file once the wait is over.
TEST_F(TimeLogQueueTest, CallsThatComeInDuringAWaitNeverRunInsideIt)
{
    enum class Call { Append, Pass, Close };
    struct Case {
        const char* what;
        Call call;
        bool workbook_held; // else the pending file's lock
        std::vector<std::string> queued;
        std::map<std::string, int> in_sheet;
    };
    const std::vector<Case> cases = {
        {"an append waiting for the pending file", Call::Append, false, {"Bilan", "Revue"}, {}},
        {"a pass waiting for the workbook", Call::Pass, true, {"Revue"}, {{"Bilan", 1}}},
        {"a pass waiting for the pending file", Call::Pass, false, {"Revue"}, {{"Bilan", 1}}},
        {"a close waiting for the workbook", Call::Close, true, {"Revue"}, {{"Bilan", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const fs::path book = todo_path(folder);
        fs::create_directories(book.parent_path());
        const fs::path pending = pending_rows_file(book);
        int writing = 0, storing = 0, deepest = 0;
        const auto enter = [&deepest](int& depth) { deepest = std::max(deepest, ++depth); };
        std::optional<TimeLogQueue> queue;
        std::optional<core::FileLock> other;
        int turns = 0;
        bool closed_meanwhile = true;
        TimeLogQueue::Services services{&clock, {}, {}, {}};
        services.writer = [&](const TimeLogRow& row, const fs::path& file, const Output& out) {
            enter(writing);
            const WriteOutcome outcome = save_and_process_excel(row, file, out);
            --writing;
            return outcome;
        };
        services.store = [&](const std::vector<TimeLogRow>& kept,
                             const std::vector<TimeLogRow>& written,
                             std::vector<TimeLogRow>& saved_elsewhere, std::string& cause) {
            enter(storing);
            const bool stored = PendingRows(pending).merge(kept, written, &cause, &saved_elsewhere);
            --storing;
            return stored;
        };
        services.pause = [&](std::chrono::milliseconds) {
            if (++turns > 1)
                return;
            queue->append(row("Revue"));
            queue->write_due();
            closed_meanwhile = queue->flush_before_close({});
            other.reset();
        };
        queue.emplace(book, pane.output(), services);
        if (c.call != Call::Append)
            queue->append(row("Bilan"));
        other = core::lock_for_rewrite(c.workbook_held ? book : pending, 0ms);
        ASSERT_TRUE(other->held());
        switch (c.call) {
        case Call::Append:
            queue->append(row("Bilan"));
            break;
        case Call::Pass:
            queue->write_due();
            break;
        case Call::Close:
            EXPECT_TRUE(queue->flush_before_close({}));
            break;
        }
        EXPECT_GE(turns, 1);
        EXPECT_FALSE(closed_meanwhile);
        EXPECT_EQ(deepest, 1);
        EXPECT_FALSE(queue->busy());
        std::vector<TimeLogRow> expected;
        for (const std::string& name : c.queued)
            expected.push_back(row(name));
        EXPECT_EQ(queue->rows(), expected);
        EXPECT_EQ(PendingRows(pending).load(), expected);
        if (c.in_sheet.empty())
            EXPECT_FALSE(fs::exists(book));
        else
            EXPECT_EQ(names_in_sheet(book), c.in_sheet);
    }
}

} // namespace
} // namespace tasks
