#pragma once

#include "tasks/time_log_row.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tasks {

// The rows ended but not yet saved, kept in a small JSON file beside the workbook
// (todofiles/pending-time-log.json) so that a crash loses none. The file is readable by its
// owner only: task names can be private.
class PendingRows {
public:
    explicit PendingRows(std::filesystem::path file);
    // The rows found in the file; empty when none or missing; a damaged file is kept aside
    // (renamed with a suffix, logged) and reads as empty.
    std::vector<TimeLogRow> load() const;
    // Replaces the file's content atomically with `rows`; removes the file when empty.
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
