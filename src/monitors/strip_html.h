#pragma once

// The plain text of an HTML fragment, for headlines and summaries.

#include <string>
#include <string_view>

namespace monitors {

// The text of an HTML fragment: every text piece in document order, joined
// with nothing between them; tags, comments, scripts and styles dropped,
// character references decoded; no trimming. Input and output are UTF-8.
std::string strip_html(std::string_view html);

// libxml2's one-time set-up; safe to call from any thread, any number of times.
void ensure_libxml_ready();

} // namespace monitors
