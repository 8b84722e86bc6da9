// A news feed's body: parsed into entries, whose titles and summaries go through the HTML
// stripper as the news monitor shows them.
#include "support.h"

#include "core/utf8.h"
#include "monitors/feed_parser.h"
#include "monitors/strip_html.h"

namespace {

void check_text(const std::string& text, const char* what)
{
    if (core::utf8::find_invalid(text) != std::string_view::npos)
        fuzz::fail(std::string(what) + " is not well-formed UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    monitors::ensure_libxml_ready();
    const std::string_view body = fuzz::as_text(data, size);
    for (const monitors::FeedEntry& entry :
         monitors::parse_feed(body, "https://news.example.org/feeds/all.rss")) {
        if (entry.title) {
            check_text(*entry.title, "a title");
            check_text(monitors::strip_html(*entry.title), "a stripped title");
        }
        check_text(entry.summary, "a summary");
        check_text(monitors::strip_html(entry.summary), "a stripped summary");
        if (entry.published && !entry.published->isValid())
            fuzz::fail("an entry dated with an invalid date");
    }
    monitors::neutralise_references(body);
    return 0;
}
