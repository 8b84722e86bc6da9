#pragma once

#include "tasks/time_log_row.h"
#include "xlsx/test_support.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tasks::test {

using xlsx::test::TempDir;

// One ended task as the panel buffers it.
TimeLogRow row(const std::string& name, const std::string& duration = "12.50",
               const std::string& date = "05/03/2025", const std::string& start = "09:05");

// The to-do workbook under a test's folder, where the program keeps it.
std::filesystem::path todo_path(const TempDir& dir);

// Everything sent to the pane, in order.
struct Pane {
    std::vector<std::pair<std::string, std::string>> lines; // text, tag
    Output output();
    // The texts run together, as the pane shows them.
    std::string text() const;
};

std::string file_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);
// The task names in column F of the time-log sheet, each with how many rows hold it.
std::map<std::string, int> names_in_sheet(const std::filesystem::path& workbook);

// The openpyxl helper beside the tests ("build-styled OUT", "build-full OUT", "dump IN" ...).
bool run_time_log_tool(const std::string& command, const std::filesystem::path& target);
// openpyxl's view of a workbook: sheet names, and per sheet its cells with their values and
// styles, merged ranges and column widths.
nlohmann::json openpyxl_view(const std::filesystem::path& workbook);
// The [type, value] pair openpyxl reports for one cell of "daily-bot" ([null, null] when empty).
nlohmann::json cell(const nlohmann::json& view, const std::string& ref);

} // namespace tasks::test
