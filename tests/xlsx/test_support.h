#pragma once

#include "support/files.h"
#include "support/system_python.h"
#include "support/temp_dir.h"
#include "xlsx/workbook.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xlsx::test {

// A fixture file beside the tests.
std::filesystem::path fixture(const std::string& name);

using ka_test::TempDir;

using ka_test::openpyxl_available;
// Runs the openpyxl tool with arguments; its standard output, or empty on failure (the error
// output then goes to the test log).
std::optional<std::string> run_openpyxl_tool(const std::vector<std::string>& args);
// openpyxl's view of a workbook: sheet names, and per sheet its cells, styles and merged ranges.
nlohmann::json openpyxl_dump(const std::filesystem::path& workbook);
// The same view, as this layer reads the workbook.
nlohmann::json our_dump(const std::filesystem::path& workbook);

using ka_test::zip_entries;

} // namespace xlsx::test

#define KA_REQUIRE_OPENPYXL()                                                                      \
    do {                                                                                           \
        if (!::xlsx::test::openpyxl_available())                                                   \
            GTEST_SKIP() << "/usr/bin/python3 cannot import openpyxl";                             \
    } while (0)
