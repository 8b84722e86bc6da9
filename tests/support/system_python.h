#pragma once

// Debian's python3, with python3-openpyxl: the independent reader the tests
// check our workbooks against.

#include <optional>
#include <string>
#include <vector>

namespace ka_test {

// The interpreter: $KA_SYSTEM_PYTHON, else /usr/bin/python3.
std::string system_python();

// Runs the system python with `arguments` (a script and its arguments, no
// shell) and returns its standard output; nothing when it cannot start, fails
// or takes more than two minutes, after adding a test failure that shows its
// error output.
std::optional<std::string> run_system_python(const std::vector<std::string>& arguments);

// Whether the system python can import openpyxl; asked once per process.
bool openpyxl_available();

} // namespace ka_test
