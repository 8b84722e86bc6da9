/*
 * Polls a list of feeds in a loop and hands each headline newer than a moving reference time to a
 * callback as one line of text. run() repeats pass() until a stop; pass() gives each address to
 * handle_feed(), which fetches, parses, filters and reports, and then sums up the results for the
 * outage log. reference_time_ and sent_ work as a pair: the first drops old entries, the second
 * blocks repeats of entries still newer than it and is trimmed after each completed pass.
 */
#include "monitors/news_fetcher.h"

#include "core/guarded.h"
#include "core/logging.h"
#include "monitors/feed_dates.h"
#include "monitors/feed_parser.h"
#include "monitors/strip_html.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace monitors {

// Cuts the address down by plain text search, without checking it: "user@host:8080/rss" gives
// "host:8080". An address without "://" is read from its first character.
std::string feed_site(const std::string& url)
{
    const auto scheme_end = url.find("://");
    const std::size_t start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const auto end = url.find_first_of("/?#", start);
    std::string netloc =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last "@" is the one that counts, so user information that itself holds an "@" is removed
    // whole.
    const auto at = netloc.rfind('@');
    if (at != std::string::npos) {
        netloc.erase(0, at + 1);
    }
    return netloc;
}

MultiRssFeedFetcher::MultiRssFeedFetcher(const std::vector<std::string>& rss_urls,
                                         QDateTime start_time, NewsUpdateCallback update_callback,
                                         std::string feed_label_prefix, Services services)
    : rss_urls_(rss_urls), reference_time_(start_time.toUTC()),
      update_callback_(std::move(update_callback)),
      feed_label_prefix_(std::move(feed_label_prefix)), services_(std::move(services)),
      outage_log_("News feeds", *services_.clock)
{
}

void MultiRssFeedFetcher::run(std::chrono::seconds poll_interval)
{
    while (running()) {
        // An error never leaves the cycle: on a worker thread it would end the program.
        core::run_guarded("News feed pass", [this] { pass(); });
        // Checked again before the pause, so that a stop during the pass does not start another
        // wait; a true result from the pause ends the loop too.
        if (!running() || services_.pause(poll_interval, stop_)) {
            break;
        }
    }
}

void MultiRssFeedFetcher::stop()
{
    // The flag makes running() false, while the stop request is what reaches a request or pause
    // already waiting on stop_.
    running_ = false;
    stop_.request_stop();
}

void MultiRssFeedFetcher::pass()
{
    // Taken before the first request, so that an entry published while the
    // pass runs is still newer than the next pass's reference time.
    const QDateTime pass_start = services_.clock->now().toUTC();
    // One broken feed is the feed's affair (debug only); no feed answering
    // at all means the poller is cut off, which the outage log reports.
    std::size_t answered = 0;
    // Only the first reason is kept for the outage line; the others appear in the debug log alone.
    std::string first_error;
    for (const auto& url : rss_urls_) {
        if (!running()) {
            return;
        }
        try {
            if (const auto error = handle_feed(url)) {
                core::logging::debug("Feed " + url + " skipped: " + *error);
                if (first_error.empty()) {
                    first_error = *error;
                }
            } else {
                ++answered;
            }
        } catch (const std::exception& e) {
            // Counted as answered: a missing answer comes back as an error text, so an exception
            // here does not point to an outage. It ends this feed's turn, and the loop goes on to
            // the next one.
            ++answered;
            core::logging::debug("Feed " + url + " skipped: " + e.what());
        } catch (...) {
            ++answered;
            core::logging::debug("Feed " + url + " skipped");
        }
    }
    // A stopped pass leaves the outage state and the reference time alone, since its cut-off
    // requests say nothing about the feeds.
    if (!running()) {
        return;
    }
    // With an empty list nothing can answer, so the pass counts as a success instead of an outage
    // without end.
    if (answered > 0 || rss_urls_.empty()) {
        log_outage_line(outage_log_.succeeded());
    } else {
        log_outage_line(outage_log_.failed("no feed answered (" + std::to_string(rss_urls_.size()) +
                                           " tried), first error: " + first_error));
    }
    // Never backwards, even when the wall clock is set back: what was
    // forgotten below the reference time must stay below it.
    reference_time_ = std::max(reference_time_, pass_start);
    // Keys at or below the reference time can go, because handle_feed() drops such entries by
    // date. Example: an entry dated 12:00:05, sent in a pass begun at 12:00:00, keeps its key; a
    // next pass begun at 12:01:00 still needs it, then erases it.
    for (auto it = sent_.begin(); it != sent_.end();) {
        it = it->second <= reference_time_ ? sent_.erase(it) : std::next(it);
    }
}

std::optional<std::string> MultiRssFeedFetcher::handle_feed(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", kFeedUserAgent}};
    request.timeout = std::chrono::seconds(10);
    const HttpResponse response = services_.http->get(request, stop_);
    if (!response.answered()) {
        return response.error;
    }
    // Any other status still proves that the feed's server was reached, so it returns no error and
    // pass() counts an answer.
    if (response.status != 200) {
        return std::nullopt;
    }
    const std::vector<FeedEntry> entries = parse_feed(response.body, url);
    const std::string site = feed_site(url);
    for (const FeedEntry& entry : entries) {
        if (!running()) {
            return std::nullopt;
        }
        // An entry without a date cannot be placed against the reference time and is dropped, as
        // is one dated exactly at it.
        if (!entry.published || *entry.published <= reference_time_) {
            continue;
        }
        // The feed's address opens the key, so equal ids in two feeds stay apart; the word before
        // the value keeps an id from matching a link with the same text.
        std::string key = url + "\n";
        if (!entry.id.empty()) {
            key += "id\n" + entry.id;
        } else if (entry.link) {
            key += "link\n" + *entry.link;
        } else {
            key += "title\n" + entry.title.value_or("") + "\n" +
                   entry.published->toString(Qt::ISODate).toStdString();
        }
        if (sent_.count(key) != 0) {
            continue;
        }
        if (!entry.title) {
            throw std::runtime_error("an entry has no title");
        }
        const std::string line = feed_label_prefix_ + "[" + site + "] " + strip_html(*entry.title) +
                                 " - " + strip_html(entry.summary) + " (published at " +
                                 paris_time_text(*entry.published) + ") (" +
                                 entry.link.value_or("No link available") + ")";
        // Recorded before the callback runs, so a callback that throws does not get the same entry
        // again in the next pass.
        sent_.emplace(std::move(key), *entry.published);
        update_callback_(line);
    }
    return std::nullopt;
}

} // namespace monitors
