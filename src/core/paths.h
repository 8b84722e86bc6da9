#pragma once

// Where the program's own files are: the directory of the running executable.

#include <filesystem>

namespace core {

// The directory that holds the running executable, links resolved.
std::filesystem::path program_dir();

} // namespace core
