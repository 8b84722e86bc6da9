#pragma once

// Emoji shortcodes (":smile:") turned into emoji characters.

#include <string>
#include <string_view>

namespace core {

// Replaces emoji shortcodes (":thumbs_up:", ":smile:") by emoji characters.
// Known names are the English names of the emoji data and their aliases;
// an unknown shortcode stays as written.
std::string emojize(std::string_view text);

} // namespace core
