#pragma once

#include "tasks/time_log_row.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tasks {

// The rows found in a pending-rows file, and what the window should say about the file.
struct LoadedRows {
    std::vector<TimeLogRow> rows;
    // Texts for the pane (each ending with a line break): a damaged file, how many rows were
    // recovered from it and where its original is kept. Empty when the file was intact.
    std::vector<std::string> notices;
};

// The rows ended but not yet saved, kept in a small JSON file beside the workbook
// (todofiles/pending-time-log.json) so that a crash loses none. The file is readable by its
// owner only: task names can be private.
class PendingRows {
public:
    explicit PendingRows(std::filesystem::path file);
    // The rows found in the file, each with its five fields as text; empty when none or missing.
    // A damaged file (cut short, broken bytes, a row of the wrong shape) gives every row that
    // can still be read, a number where a text belongs read as its text: its original is kept
    // beside it (".damaged", or ".damaged-N" when that is taken) and the file is rewritten with
    // the recovered rows. A row without a name, a day or a start cannot be written: it stays in
    // the original only. Never throws for a file's content.
    LoadedRows load_with_notices() const;
    // The rows alone; the notices go to the log.
    std::vector<TimeLogRow> load() const;
    // Replaces the file's content atomically with `rows`; removes the file when empty. Either way
    // the temporary files that stores broken off over an hour ago left beside it go first.
    // false (and a logged warning) when it could not be written; `cause`, when given, then
    // receives what failed and the system's reason ("writing: No space left on device").
    bool store(const std::vector<TimeLogRow>& rows, std::string* cause = nullptr) const;
    const std::filesystem::path& file() const;

private:
    std::filesystem::path file_;
};

// The pending-rows file that goes with a time-log workbook: beside it, under a fixed name.
std::filesystem::path pending_rows_file(const std::filesystem::path& workbook);

} // namespace tasks
