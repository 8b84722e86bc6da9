/*
 * Builds sample rows, captures pane output and reads files and workbooks back for the tests to
 * compare. A workbook can be checked through the program's own xlsx reader or, independently,
 * through a Python script whose JSON dump openpyxl_view parses and cell then queries.
 */
#include "test_support.h"

#include "core/json_file.h"
#include "support/system_python.h"
#include "tasks/time_log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tasks::test {

namespace fs = std::filesystem;

// The duration is stored as given, not worked out: the defaults pair 09:05 to 10:00 with 12.50.
// Keys are inserted in the column order that the task test expects.
TimeLogRow row(const std::string& name, const std::string& duration, const std::string& date,
               const std::string& start)
{
    TimeLogRow r = TimeLogRow::object();
    r["DATE"] = date;
    r["DÉBUT"] = start;
    r["FIN"] = "10:00";
    r["TACHES"] = name;
    r["DUREE (en minutes)"] = duration;
    return r;
}

fs::path todo_path(const TempDir& dir)
{
    return dir / "todofiles" / "to-do-list.xlsx";
}

Output Pane::output()
{
    // The callback captures this, so the Pane must outlive it and stay at the same address.
    return
        [this](const std::string& text, const std::string& tag) { lines.emplace_back(text, tag); };
}

std::string Pane::text() const
{
    std::string out;
    for (const auto& [text, tag] : lines)
        out += text;
    return out;
}

// A failed read marks the test as failed but lets it continue with an empty string.
std::string file_bytes(const fs::path& path)
{
    try {
        return core::read_file_bytes(path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
}

// Replaces existing content, and binary mode keeps line endings unchanged. The parent folder must
// already exist.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> folder_names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so comparisons need the sort.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, int> names_in_sheet(const fs::path& workbook)
{
    std::map<std::string, int> names;
    xlsx::Workbook book = xlsx::Workbook::load(workbook);
    const xlsx::Worksheet* ws = book.sheet(CONFIG.sheet_name);
    for (std::uint32_t r = CONFIG.data_start_row; r <= ws->max_row(); ++r) {
        // Cells that hold no text are skipped. A task written twice counts 2, which exposes
        // duplicate rows.
        const xlsx::CellValue name = ws->value(r, CONFIG.col_indices.F);
        if (const auto* text = std::get_if<std::string>(&name))
            ++names[*text];
    }
    return names;
}

namespace {

std::optional<std::string> run_tool(const std::string& command, const fs::path& target)
{
    return ka_test::run_system_python(
        {std::string(KA_TEST_SOURCE_DIR) + "/fixtures/time_log_openpyxl.py", command,
         target.string()});
}

} // namespace

bool run_time_log_tool(const std::string& command, const fs::path& target)
{
    return run_tool(command, target).has_value();
}

nlohmann::json openpyxl_view(const fs::path& workbook)
{
    auto out = run_tool("dump", workbook);
    // Without tool output the result is a null JSON value, which cell cannot look into.
    return out ? nlohmann::json::parse(*out) : nlohmann::json();
}

nlohmann::json cell(const nlohmann::json& view, const std::string& ref)
{
    const auto& cells = view["sheets"]["daily-bot"]["cells"];
    if (!cells.contains(ref))
        return {nullptr, nullptr};
    // Numbers are reduced to one type: an int 5 and a float 5.0 both give ["number", 5.0], and a
    // number sent as a string is parsed first.
    const auto& c = cells[ref];
    // Whole numbers come back as int or float depending on how they were written.
    if (c["t"] == "int" || c["t"] == "float")
        return {"number",
                c["v"].is_string() ? std::stod(c["v"].get<std::string>()) : c["v"].get<double>()};
    return {c["t"], c["v"]};
}

} // namespace tasks::test
