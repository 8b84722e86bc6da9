#pragma once

// The news monitor: polls the feeds on its own thread and reports new headlines.

#include "core/clock.h"
#include "monitors/http_client.h"
#include "monitors/outage_log.h"
#include "monitors/stop_signal.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace monitors {

using NewsUpdateCallback = std::function<void(const std::string&)>;

inline constexpr const char* kFeedUserAgent = "Mozilla/5.0 (compatible; FeedFetcher/1.0)";

// The network location shown for a feed: its host, with the port when the
// address names one (never the user information).
std::string feed_site(const std::string& url);

// The news-feed poller; run() is the whole body of its worker thread. A pass
// in which no feed answers counts as a failure for its OutageLog.
class MultiRssFeedFetcher {
public:
    struct Services {
        std::shared_ptr<HttpClient> http;
        const core::Clock* clock = nullptr;
        PauseFunction pause = pause_until_stopped;
    };

    // Keeps a reference to the list: it must outlive the poller.
    MultiRssFeedFetcher(const std::vector<std::string>& rss_urls, QDateTime start_time,
                        NewsUpdateCallback update_callback, std::string feed_label_prefix,
                        Services services);

    // Passes over all feeds, each followed by a pause of `poll_interval`.
    void run(std::chrono::seconds poll_interval = std::chrono::seconds(60));
    // Ends run() promptly, even inside a request or the pause. Any thread.
    void stop();

    bool running() const { return running_ && !stop_.stop_requested(); }

private:
    void pass();
    // Sends the feed's new entries; returns why no answer came, if none did.
    // Throws when the answer cannot be read.
    std::optional<std::string> handle_feed(const std::string& url);

    const std::vector<std::string>& rss_urls_;
    QDateTime reference_time_;
    NewsUpdateCallback update_callback_;
    std::string feed_label_prefix_;
    Services services_;
    std::atomic<bool> running_{true};
    StopSignal stop_;
    // What was sent in this run, with its publication time, so that no entry
    // is sent twice; an entry older than the reference time cannot come back.
    std::map<std::string, QDateTime> sent_;
    // Down while a whole pass gets no answer from any feed.
    OutageLog outage_log_;
};

} // namespace monitors
