#pragma once

// Splitting a typed line into words as Python's str.split does.

#include <cstddef>
#include <string_view>
#include <vector>

namespace commands {

// Splits on runs of white space (as str.split() sees it, Unicode blanks
// included) into at most max_parts parts; white space before a part is
// dropped, the last part keeps the rest of the text as it stands.
std::vector<std::string_view> split_words(std::string_view text, std::size_t max_parts);

} // namespace commands
