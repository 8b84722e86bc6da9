#pragma once

// UTF-8 decoding and encoding with the usual replacement of ill-formed bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace core::utf8 {

// Decodes UTF-8 into code points. Every maximal ill-formed subsequence (an
// overlong form, a surrogate, a value above U+10FFFF, a truncated sequence, a
// stray continuation byte) becomes one U+FFFD, as the usual decoders do.
std::u32string decode(std::string_view text);

void append(std::string& out, char32_t code_point);
std::string encode(std::u32string_view text);

// Byte offset of the first byte that is not part of well-formed UTF-8, or
// std::string_view::npos when the whole text is well formed.
std::size_t find_invalid(std::string_view text);

// Length of the well-formed sequence that begins at byte `pos`, its code
// point through `cp`; 0 when the bytes there are not well-formed UTF-8 (or
// `pos` is past the end).
std::size_t well_formed_at(std::string_view text, std::size_t pos, char32_t& cp);

// The text with every maximal ill-formed subsequence replaced by U+FFFD, as
// decode() reads it; a well-formed text comes back as it is.
std::string repair(std::string_view text);

bool is_ascii(std::string_view text);

} // namespace core::utf8
