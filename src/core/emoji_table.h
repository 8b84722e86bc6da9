#pragma once

// The generated shortcode data behind core::emojize (tools/gen_emoji_table.py).

#include <cstddef>
#include <string_view>

namespace core::emoji_data {

struct EmojiEntry {
    std::string_view name; // between the colons, UTF-8
    std::string_view emoji;
};

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "core/emoji_table.inc"

} // namespace core::emoji_data
