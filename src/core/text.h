#pragma once

// Text helpers every module shares: normalisation, trimming, letter case.

#include <string>
#include <string_view>

namespace core {

// The one normalisation of typed text and labels: trim, full Unicode lower
// case, NFKD, combining marks dropped, white-space runs collapsed to one
// blank. Input is UTF-8; invalid bytes are replaced.
std::string normalize_text(std::string_view text);

// Full Unicode upper case of a UTF-8 text ("ß" gives "SS"), independent of
// any locale. Every character that upper-casing leaves as it is stays byte
// for byte: a U+FEFF anywhere, bytes that are not UTF-8.
std::string unicode_upper(std::string_view text);

// Removes Unicode white space at both ends of a UTF-8 text.
std::string trim_unicode(std::string_view text);

// Lower-cases ASCII letters only (for comparisons that Python does with
// lower() on texts known to be ASCII, and for language codes).
std::string ascii_lower(std::string_view text);

// Full Unicode lower case, independent of any locale, for keys compared
// without regard to case. Input is UTF-8; invalid bytes are replaced.
std::string unicode_lower(std::string_view text);

// A text someone else wrote (a file's content, a name), made safe to show on one line of a
// message: every control, format (direction marks and overrides among them), line- or
// paragraph-separator character, and every noncharacter (a text document takes U+FDD0 and U+FDD1
// for a frame's bounds) becomes U+FFFD, so that it can neither start a line of its own
// nor change how the rest reads. Input is UTF-8; invalid bytes are replaced.
std::string one_line_text(std::string_view text);

// The text with every byte `from` replaced by `to` (a separator, a dash).
std::string replace_all(std::string_view text, char from, char to);

} // namespace core
