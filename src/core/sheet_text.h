#pragma once

// The escapes spreadsheet programs read in a cell's text: "_xHHHH_" (an
// underscore, x, four hexadecimal digits of either case, an underscore)
// stands for the UTF-16 code unit HHHH. Every writer of cell texts stores
// them through escaped() and every reader reads them through unescaped(), so
// that a text holding such a sequence as it stands shows as it was typed.

#include <cstddef>
#include <string>
#include <string_view>

namespace core::sheet_text {

// Whether `text` holds an escape that begins at byte `at` (false past the
// end).
bool begins_escape(std::string_view text, std::size_t at);

// The text as a cell stores it, before XML's own escaping (entities): each
// underscore that would begin an escape in what is stored written "_x005F_"
// (also before "xHHHH" and a character stored as an escape), each character that
// XML cannot hold (control characters other than tab, line feed and carriage
// return; U+FFFE, U+FFFF) written as its escape, bytes that are no UTF-8
// dropped. The result holds only characters XML can hold, and unescaped()
// gives back the text (without its broken bytes). Never fails.
std::string escaped(std::string_view text);

// The text a stored cell text stands for: each escape read as its character,
// a high and a low surrogate escape that follow each other as their one
// character. A surrogate escape without its partner stands for no character
// UTF-8 can hold and is read as U+FFFD. Everything else is kept byte for
// byte. Never fails.
std::string unescaped(std::string_view stored);

} // namespace core::sheet_text
