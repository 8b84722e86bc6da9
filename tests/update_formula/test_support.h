#pragma once

#include "core/clock.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "update_formula/update_formula.h"
#include "xlsx/workbook.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace update_formula::test {

using xlsx::CellValue;

using ka_test::LogCapture;

QDateTime at(int y, int m, int d, int hh, int mm, int ss = 0);
xlsx::Date date(int y, int m, int d);
xlsx::DateTime date_time(int y, int m, int d);
double fraction(int hh, int mm, int ss = 0);

// The cells of one task row, A to L; empty entries stay empty.
struct Row {
    CellValue A{}, B{}, C{}, D{}, E{}, F{}, G{}, H{}, I{}, J{}, K{}, L{};
};

// A new workbook with the to-do sheet and its titles in row 5.
std::shared_ptr<xlsx::Workbook> new_todo_book();
xlsx::Worksheet& todo_sheet(xlsx::Workbook& book);
void put_rows(xlsx::Worksheet& ws, int first_row, const std::vector<Row>& rows);

// Runs one whole pass over an open workbook with a fixed clock; the file is saved at path.
void run_pass(const std::shared_ptr<xlsx::Workbook>& book, const core::Clock& clock,
              const std::filesystem::path& path, const Config& config = CONFIG);

// The openpyxl helper beside the tests: "build-scenario OUT" or "dump IN".
std::optional<std::string> run_todo_tool(const std::vector<std::string>& args);
nlohmann::json openpyxl_view(const std::filesystem::path& workbook);

} // namespace update_formula::test
