#include "tasks/time_log_queue.h"

#include "core/clock.h"
#include "core/logging.h"
#include "core/scope_exit.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

namespace tasks {

namespace fs = std::filesystem;

namespace {

std::string row_name(const TimeLogRow& row)
{
    const auto name = row.find("TACHES");
    return name != row.end() && name->is_string() ? name->get<std::string>() : "Unknown Task";
}

} // namespace

TimeLogQueue::TimeLogQueue(fs::path workbook, Output output, Services services)
    : workbook_(std::move(workbook)), output_(std::move(output)), services_(std::move(services)),
      pending_(pending_rows_file(workbook_))
{
    if (!services_.writer) {
        services_.writer = [this](const TimeLogRow& row, const fs::path& file,
                                  const Output& report) {
            return save_and_process_excel(row, file, report, history_);
        };
    }
    if (!services_.store) {
        services_.store = [this](const std::vector<TimeLogRow>& kept,
                                 const std::vector<TimeLogRow>& written,
                                 std::vector<TimeLogRow>& saved_elsewhere, std::string& cause) {
            return pending_.merge(kept, written, &cause, &saved_elsewhere);
        };
    }
    run_alone([this] {
        LoadedRows loaded = pending_.adopt(
            {shared_pending_rows_file(workbook_), numbered_pending_rows_file(workbook_)});
        for (const std::string& notice : loaded.notices) {
            if (output_) {
                output_(notice, "alert_down");
            }
        }
        // Every row the file gives back holds a name, a day and a start as texts. Rows another
        // copy left are taken too: the writer finds those it already saved in the workbook and
        // does not write them twice.
        rows_ = std::move(loaded.rows);
    });
}

void TimeLogQueue::run_alone(const std::function<void()>& call)
{
    const core::PauseOnThisThread pausing(services_.pause);
    busy_ = true;
    const core::ScopeExit idle([this] { busy_ = false; });
    call();
    // Tasks that ended meanwhile come behind the others; one store takes them all, and those
    // ending during that store.
    while (!arrived_.empty()) {
        rows_.insert(rows_.end(), std::make_move_iterator(arrived_.begin()),
                     std::make_move_iterator(arrived_.end()));
        arrived_.clear();
        keep_pending();
    }
}

void TimeLogQueue::send(const std::string& text, const std::string& tag) const
{
    if (output_) {
        output_(text + "\n", tag);
    }
}

void TimeLogQueue::append(TimeLogRow row)
{
    if (busy_) {
        arrived_.push_back(std::move(row));
        return;
    }
    run_alone([this, &row] {
        rows_.push_back(std::move(row));
        // From now until the writer saves it, the row survives a crash.
        keep_pending();
    });
}

void TimeLogQueue::write_due()
{
    if (!busy_) {
        run_alone([this] { write_due_now(); });
    }
}

void TimeLogQueue::write_due_now()
{
    if (rows_.empty()) {
        // The file may still hold rows the workbook took: they leave it at the first store that
        // succeeds.
        if (store_owed()) {
            keep_pending();
        }
        return;
    }
    if (failed_attempts_ > 0 && services_.clock->monotonic() < next_attempt_) {
        // Room may have come back for the pending file even while the workbook refuses.
        if (store_owed()) {
            keep_pending();
        }
        tell_queued();
        return;
    }
    write_all(false);
}

bool TimeLogQueue::flush_before_close(const CloseQuestion& ask)
{
    if (busy_) {
        return false;
    }
    // The attempt also stores the queue again when the pending file refused it last time.
    run_alone([this] { write_all(true); });
    const std::optional<Unsaved> unsaved = unsaved_in_memory();
    if (!unsaved || !ask) {
        return true;
    }
    return ask(unsaved->count, unsaved->cause);
}

std::optional<TimeLogQueue::Unsaved> TimeLogQueue::unsaved_in_memory() const
{
    if (!store_failure_ || rows_.empty()) {
        return std::nullopt;
    }
    return Unsaved{rows_.size(), *store_failure_};
}

TimeLogQueue::Attempt TimeLogQueue::write_one(const TimeLogRow& row)
{
    try {
        return services_.writer(row, workbook_, output_) == WriteOutcome::Saved ? Attempt::Saved
                                                                                : Attempt::Kept;
    } catch (const std::exception& error) {
        core::logging::error("Failed to save task '" + row_name(row) +
                             "' during periodic save. Error: " + error.what());
    } catch (...) {
        core::logging::error("Failed to save task '" + row_name(row) +
                             "' during periodic save. Error: unknown error");
    }
    send("\xE2\x9D\x8C Error saving task '" + row_name(row) +
             "'. Check logs. The task is kept for the next save.",
         "alert_down");
    return Attempt::Failed;
}

void TimeLogQueue::write_all(bool announce)
{
    // A row another copy wrote meanwhile, which this one took from the file at its start, is not
    // written again: the workbook may hold it changed by now. Rows another copy's recovery of a
    // damaged file dropped are stored back at the end of the pass.
    bool lost = false;
    forget(pending_.saved_elsewhere(rows_, &lost));
    if (rows_.empty()) {
        if (store_owed()) {
            keep_pending();
        }
        return;
    }
    // Retrying only rows the pane already heard about stays quiet, so that a workbook held
    // open for an hour does not fill the pane.
    if (announce || rows_.size() > kept_by_last_attempt_) {
        send("Saving " + std::to_string(rows_.size()) + " task(s) to Excel...", "system");
    }
    std::vector<TimeLogRow> batch = std::exchange(rows_, {});
    std::vector<TimeLogRow> kept;
    std::size_t tried = 0;
    std::size_t tried_and_kept = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        TimeLogRow& row = batch[i];
        if (!stopped) {
            ++tried;
            const Attempt attempt = write_one(row);
            if (attempt == Attempt::Saved) {
                // Let go of in the file by the store that ends the pass.
                written_.push_back(std::move(row));
                continue;
            }
            // The writer refuses for the workbook's sake (held open, full, unsaveable), which
            // the next rows would meet as well; stopping also keeps the rows in the order the
            // tasks ended. A broken writer says nothing of the workbook: the next rows are
            // still tried.
            stopped = attempt == Attempt::Kept;
            ++tried_and_kept;
        }
        kept.push_back(std::move(row));
    }
    // Rows that ended while the writer ran come after the older ones.
    const std::size_t kept_from_batch = kept.size();
    const bool changed = kept_from_batch != batch.size() || !rows_.empty();
    kept.insert(kept.end(), std::make_move_iterator(rows_.begin()),
                std::make_move_iterator(rows_.end()));
    rows_ = std::move(kept);
    // The writer has told about every row it tried; the rows behind them that were told before
    // stay told.
    told_ = tried_and_kept + (told_ > tried ? told_ - tried : 0);
    kept_by_last_attempt_ = kept_from_batch;
    note_result(tried_and_kept > 0);
    // Rows only in memory are stored again at every pass, not only when the queue changes, so
    // that they reach the pending file as soon as there is room for it.
    if (changed || store_owed() || lost) {
        keep_pending();
    }
    tell_queued();
}

bool TimeLogQueue::store_owed() const
{
    return store_failure_ || !written_.empty();
}

bool TimeLogQueue::store(std::string& cause)
{
    std::vector<TimeLogRow> saved_elsewhere;
    if (!services_.store(rows_, written_, saved_elsewhere, cause)) {
        return false;
    }
    written_.clear();
    forget(saved_elsewhere);
    return true;
}

void TimeLogQueue::forget(const std::vector<TimeLogRow>& saved_elsewhere)
{
    for (const TimeLogRow& saved : saved_elsewhere) {
        const auto it = std::find(rows_.begin(), rows_.end(), saved);
        if (it == rows_.end()) {
            continue;
        }
        // The rows the pane heard about are at the front: one fewer of them when it was one.
        if (static_cast<std::size_t>(it - rows_.begin()) < told_) {
            --told_;
        }
        if (static_cast<std::size_t>(it - rows_.begin()) < kept_by_last_attempt_) {
            --kept_by_last_attempt_;
        }
        rows_.erase(it);
        core::logging::info("Task '" + row_name(saved) +
                            "' was saved by another copy of the program: it is not queued again");
    }
}

void TimeLogQueue::note_result(bool kept_any)
{
    if (!kept_any) {
        failed_attempts_ = 0;
        return;
    }
    ++failed_attempts_;
    auto pause = kFirstRetry;
    for (int n = 1; n < failed_attempts_ && pause < kLongestRetry; ++n) {
        pause *= 2;
    }
    next_attempt_ = services_.clock->monotonic() + std::min(pause, kLongestRetry);
}

void TimeLogQueue::tell_queued()
{
    if (failed_attempts_ == 0 || rows_.empty()) {
        return;
    }
    // Each row waiting behind one the workbook refused hears once that it is queued, so that a
    // task ended while an older row is stuck is not left untold.
    const std::string first = row_name(rows_.front());
    for (; told_ < rows_.size(); ++told_) {
        send("\xE2\x9A\xA0\xEF\xB8\x8F Task '" + row_name(rows_[told_]) + "' is queued behind '" +
                 first + "' and will be saved at the next pass.",
             "alert_down");
    }
}

void TimeLogQueue::keep_pending()
{
    std::string cause;
    if (store(cause) || rows_.empty()) {
        if (store_failure_ && !rows_.empty()) {
            send("The ended tasks are stored again in '" + pending_.file().string() + "'.",
                 "system");
        }
        store_failure_.reset();
        return;
    }
    if (store_failure_ == cause) {
        return;
    }
    store_failure_ = cause;
    send("\xE2\x9D\x8C Could not store the ended tasks in '" + pending_.file().string() + "' (" +
             cause + "): " + std::to_string(rows_.size()) +
             " task(s) exist only in memory and are lost if the program ends before the "
             "workbook takes them.",
         "alert_down");
}

} // namespace tasks
