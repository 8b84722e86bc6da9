#pragma once

// RSS and Atom feeds parsed into entries (libxml2, no network).

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace monitors {

// One entry of an RSS (0.9x, 1.0, 2.0) or Atom (0.3, 1.0) feed. Title and
// summary are the markup as the feed gives it (to pass through strip_html).
struct FeedEntry {
    // RSS pubDate, Atom published (issued in Atom 0.3) or dcterms:issued, in
    // UTC to the second; nothing when absent or not a valid date.
    std::optional<QDateTime> published;
    std::optional<std::string> title;
    // Description or summary, else the content; empty when there is none.
    std::string summary;
    // The alternate link, else a permalink guid or id; resolved against the
    // feed's address.
    std::optional<std::string> link;
    // guid or id; empty when there is none.
    std::string id;
};

// Parses a feed's body (any encoding the document declares or its byte-order
// mark shows). Tolerant: a broken document gives the entries read before
// the break; something that is no feed gives none. Never reaches the network
// and never expands entities declared by the document.
std::vector<FeedEntry> parse_feed(std::string_view body, const std::string& feed_url);

// The body rewritten so that it holds no entity reference and no document
// type declaration: HTML named references become numeric ones, unknown
// names and stray ampersands become literal text. Comments, CDATA sections
// and processing instructions are kept as they are.
std::string neutralise_references(std::string_view body);

} // namespace monitors
