#pragma once

#include "tasks/time_log_row.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core {
class FileLock;
}

namespace tasks {

// The rows found in a pending-rows file, and what the window should say about the file.
struct LoadedRows {
    std::vector<TimeLogRow> rows;
    // Texts for the pane (each ending with a line break): a damaged file, how many rows were
    // recovered from it and where its original is kept. Empty when the file was intact.
    std::vector<std::string> notices;
};

// The rows ended but not yet saved, kept in a small JSON file beside the workbook so that a crash
// loses none: one file for each user (pending_rows_file), readable by its owner only, since task
// names can be private. Every copy of the program that writes the workbook (another window, a
// working folder whose todofiles leads to the same folder) shares it: a copy never replaces the
// file, it merges its rows into it under the file's lock, so that no copy drops another's rows.
class PendingRows {
public:
    // How long a load or a merge waits for another copy's merge: a read and a write of a small
    // file, done on the window's thread.
    static constexpr std::chrono::milliseconds kLockWait{2000};

    explicit PendingRows(std::filesystem::path file);
    // The rows found in the file, each with its five fields as text; empty when none or missing.
    // Only a plain file this user owns (its links followed) is read: another's, or anything else
    // at the name, gives no rows and a notice naming it, and is left as it is.
    // A damaged file (cut short, broken bytes, a row of the wrong shape) gives every row that
    // can still be read, a number where a text belongs read as its text: its original is kept
    // beside it (".damaged", or ".damaged-N" when that is taken) and the file is rewritten with
    // the recovered rows (under its lock: without it the damaged file waits for the next merge).
    // A row without a name, a day or a start cannot be written: it stays in the original only.
    // A file that may be there but cannot be read gives no rows and a notice, and stays as it
    // is. Never throws for a file's content.
    LoadedRows load_with_notices();
    // The rows alone; the notices go to the log.
    std::vector<TimeLogRow> load();
    // What a start does, under one take of the file's lock: take_over() of each of `earlier`
    // there is (this file itself and empty paths passed over), then load_with_notices(); the
    // notices of all.
    LoadedRows adopt(const std::vector<std::filesystem::path>& earlier);
    // Under the file's lock, rewrites it atomically with the rows it holds (read as a load reads
    // them) less every row equal to one of `written`, which the writer saved, followed by each
    // row of `kept` it lacks, in order; removes the file when no row is left. Rows other copies
    // put there stay. A row of `kept` that this object saw in the file (loaded or stored there)
    // and that the file no longer holds was saved by another copy, which let go of it: it is
    // not stored back but given in `saved_elsewhere`; unless the file is damaged, or an original
    // was kept aside beside it since this object last read it (a recovery by another copy, which
    // drops what it cannot read), when every row of `kept` is stored back. A file that is not this
    // user's (as a load judges it) is neither read nor replaced: the merge fails. At the first
    // merge of this object that reads the file (or finds none), the temporary files that merges
    // broken off over an hour ago left beside it go. false (and a logged warning) when the lock
    // could not be had, the file could not be read (only "no such file" is an empty one) or not be
    // written; `cause`, when given, then receives what failed and the system's reason
    // ("writing: No space left on device").
    bool merge(const std::vector<TimeLogRow>& kept, const std::vector<TimeLogRow>& written,
               std::string* cause = nullptr, std::vector<TimeLogRow>* saved_elsewhere = nullptr);
    // The rows of `kept` this object saw in the file that the file no longer holds: another copy
    // saved them since. Read without the lock, which a merge never leaves half done (it
    // renames); none when the file cannot be read or is damaged, or when an original was kept
    // aside beside it since this object last read it: another copy recovered the file and
    // dropped what it could not read. `lost`, when given, then tells whether rows of `kept`
    // went so, which the next merge stores back.
    std::vector<TimeLogRow> saved_elsewhere(const std::vector<TimeLogRow>& kept,
                                            bool* lost = nullptr);
    // Moves into this file the rows of `earlier`, another pending-rows file of this user's (the
    // one an earlier version shared between every user, or the one named by the user's number),
    // and removes it, under the locks of both files; when it is not this user's (another's, a
    // link, no plain file) it is left alone, rows and all. Returns what the window should say: a
    // damaged file, or rows that stay in `earlier` until the next start because this file could
    // not take them or either lock could not be had.
    std::vector<std::string> take_over(const std::filesystem::path& earlier);
    const std::filesystem::path& file() const;

private:
    std::vector<std::string> take_over_under(const core::FileLock& lock, const std::string& why,
                                             const std::filesystem::path& earlier);

    std::filesystem::path file_;
    // The rows the file held when this object last read or wrote it.
    std::vector<TimeLogRow> in_file_;
    // The originals kept aside beside the file then (a text to compare, none when they could not
    // be looked at): while they stay the same, no recovery has taken rows out of the file.
    std::optional<std::string> asides_seen_;
    // Whether the temporaries merges broken off left were looked for.
    bool swept_ = false;
};

// This user's pending-rows file for a time-log workbook: beside it, named after the user
// ("pending-time-log-NAME.json"), by the login name when it is made of letters, digits, '.',
// '_' and '-' and does not start with a dot, else by the user's number.
std::filesystem::path pending_rows_file(const std::filesystem::path& workbook);

// This user's pending-rows file named by the user's number, where rows are kept while the login
// name cannot be looked up: a start under the name takes its rows (adopt).
std::filesystem::path numbered_pending_rows_file(const std::filesystem::path& workbook);

// The pending-rows file all users of a workbook shared before each had their own.
std::filesystem::path shared_pending_rows_file(const std::filesystem::path& workbook);

} // namespace tasks
