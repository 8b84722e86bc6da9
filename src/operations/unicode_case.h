#pragma once

#include <string>
#include <string_view>

namespace operations {

// Full Unicode case mappings, independent of any locale ("ß" upper-cases to
// "SS"). Input is UTF-8; invalid bytes are replaced.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string_view text, char from, char to);

} // namespace operations
