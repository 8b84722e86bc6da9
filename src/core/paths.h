#pragma once

#include <filesystem>

namespace core {

// The directory that holds the running executable, links resolved.
std::filesystem::path program_dir();

} // namespace core
