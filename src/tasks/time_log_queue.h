#pragma once

#include "core/deadline.h"
#include "tasks/pending_rows.h"
#include "tasks/time_log_row.h"
#include "tasks/time_log_writer.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Clock;
}

namespace tasks {

// The time log's queue: the ended tasks waiting to go into the to-do workbook. A row stays in
// the queue, and in the pending-rows file beside the workbook, until the writer reports it
// saved; failed writes are retried with a growing pause; closing makes one last attempt.
// GUI-free: the task panel appends the rows and calls write_due() from its periodic timer.
//
// Its waits for a lock (the workbook's, the pending file's) pause through the services' pause,
// which may run the window's event loop, and so call the queue again: a call that comes in while
// another is under way never runs inside it (see busy()).
class TimeLogQueue {
public:
    using Writer =
        std::function<WriteOutcome(const TimeLogRow&, const std::filesystem::path&, const Output&)>;
    // Merges the queue into the pending-rows file, which other copies of the program share:
    // `kept` are the rows the queue holds, `written` those its writer saved since the last store
    // that succeeded, which the file may let go of. Once stored, `saved_elsewhere` holds the rows
    // of `kept` another copy saved meanwhile, which the queue forgets. false, with the cause in
    // the text, when it could not.
    using Store = std::function<bool(const std::vector<TimeLogRow>& kept,
                                     const std::vector<TimeLogRow>& written,
                                     std::vector<TimeLogRow>& saved_elsewhere, std::string& cause)>;
    // Asked on close while rows exist only in memory: how many and why; true to close anyway.
    using CloseQuestion = std::function<bool(std::size_t count, const std::string& cause)>;

    struct Services {
        const core::Clock* clock = nullptr;
        // tasks::save_and_process_excel when empty, which then reports a row kept for the
        // same cause at every pass only once.
        Writer writer;
        // This user's pending-rows file beside the workbook when empty.
        Store store;
        // How every wait for a lock in the queue's calls pauses, the writer's and the store's
        // included (core::PauseOnThisThread): the window's thread runs its event loop. A sleep
        // when empty.
        core::Deadline::Pause pause = {};
    };

    // The pause before the first retry; each failed attempt doubles it, up to the longest.
    static constexpr std::chrono::milliseconds kFirstRetry{15000};
    static constexpr std::chrono::milliseconds kLongestRetry{120000};

    // `output` shows a text with its tag in the pane. Loads the rows a previous run, or another
    // copy, left in this user's pending-rows file, after moving there the rows an earlier version
    // left in the file all users shared and those a run kept in the file named by the user's
    // number while the login name could not be looked up; rows the writer could never take are
    // dropped and logged.
    TimeLogQueue(std::filesystem::path workbook, Output output, Services services);

    // Queues an ended task's row behind the others and stores the queue in the pending file.
    // Every change of the file (here, a pass, a start) is one store, so that it waits for
    // another copy's merge at most once. While busy(), the row waits beside the queue until the
    // call under way ends, then joins it and the file in one store.
    void append(TimeLogRow row);
    // One pass of the periodic write: when an attempt is due, hands the rows to the writer in
    // order, stopping at the first one the workbook refuses; otherwise only tells about rows
    // queued since the last pass. While the last store of the pending file failed, every pass
    // stores again, due or not, and with an empty queue too, so that the file lets go of the
    // rows the writer saved. Every row gets one line when it is first kept and one when it is
    // written; the retry notices of rows already told about stay quiet. Does nothing while busy():
    // the call under way writes or stores, and the periodic timer comes back.
    void write_due();
    // The window closes: one attempt at every row now, whatever the pause, and a store owed by
    // an earlier failure, whatever the queue holds. Then, when rows could be written neither to
    // the workbook nor to the pending file, asks `ask`; returns whether closing may go on
    // (always true when nothing would be lost). While busy(), does nothing and returns false:
    // the close waits for the call under way to end.
    bool flush_before_close(const CloseQuestion& ask);
    // Whether one of the queue's calls (its start, an append, a pass, a close) is under way, its
    // pause letting others in.
    bool busy() const { return busy_; }

    // What closing now would lose: the rows that are only in memory, and why.
    struct Unsaved {
        std::size_t count = 0;
        std::string cause;
    };
    std::optional<Unsaved> unsaved_in_memory() const;

    // The queued rows, oldest first, without those that came in while busy().
    const std::vector<TimeLogRow>& rows() const { return rows_; }
    const std::filesystem::path& workbook() const { return workbook_; }
    const std::filesystem::path& pending_file() const { return pending_.file(); }

private:
    enum class Attempt { Saved, Kept, Failed };

    // Runs one call of the queue, its waits pausing through the services' pause, and then
    // takes the rows appended meanwhile.
    void run_alone(const std::function<void()>& call);

    void send(const std::string& text, const std::string& tag) const;
    void write_due_now();
    void write_all(bool announce);
    Attempt write_one(const TimeLogRow& row);
    void tell_queued();
    void keep_pending();
    // Stores the queue with the rows written since the last store; once stored, the file holds
    // none of those, and they are forgotten, as are the rows another copy saved meanwhile.
    bool store(std::string& cause);
    // Whether the last store failed: the queue, or the rows written since (which the file may
    // still hold, and a later start would write again), wait for one that succeeds, whatever
    // the queue holds now.
    bool store_owed() const;
    // Drops from the queue the rows another copy saved.
    void forget(const std::vector<TimeLogRow>& saved_elsewhere);
    void note_result(bool kept_any);

    std::filesystem::path workbook_;
    Output output_;
    Services services_;
    PendingRows pending_;
    WriteHistory history_;
    std::vector<TimeLogRow> rows_;
    // Rows appended while busy: the call under way may be storing rows_, or holding the pending
    // file's lock, which a store of their own would wait for in vain.
    std::vector<TimeLogRow> arrived_;
    bool busy_ = false;
    // Rows the writer saved since the last store that succeeded: until one does, the pending
    // file may still hold them.
    std::vector<TimeLogRow> written_;
    // How many rows, from the front, the pane was told are kept.
    std::size_t told_ = 0;
    // Rows left unsaved by the last attempt, at the front of the queue.
    std::size_t kept_by_last_attempt_ = 0;
    int failed_attempts_ = 0;
    std::chrono::steady_clock::time_point next_attempt_{};
    // Why the pending file could not be written, while it could not; shown once per cause.
    std::optional<std::string> store_failure_;
};

} // namespace tasks
