#pragma once

// Reading and writing whole files in tests.

#include <filesystem>
#include <string>

namespace ka_test {

// The file's bytes; the empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `bytes` as the whole file, creating its folder first.
void write_file(const std::filesystem::path& path, const std::string& bytes);

} // namespace ka_test
