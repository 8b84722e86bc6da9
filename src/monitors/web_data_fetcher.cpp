/*
 * Runs a price monitor and a news poller on a thread each and funnels what both produce through
 * handle_update() into one display callback. The constructor builds the monitors, start() launches
 * their threads, and stop() or the destructor ends them. Each worker pairs its thread with a
 * future that becomes ready when the monitor's run is over, which is what makes a bounded wait
 * possible. The worker list has no lock, so calls to start() and stop() must not overlap.
 */
#include "monitors/web_data_fetcher.h"

#include "core/logging.h"
#include "core/text.h"

#include <iostream>

namespace monitors {

// The entries for a period come in pairs: variation_ holds the threshold and variation_interval_
// the period's length in seconds, so 5min goes with 300 and 1h with 3600.
ThresholdTable default_crypto_thresholds()
{
    return {
        {"ada_min", 0.15},         {"ada_max", 0.9615},
        {"btc_min", 30000.0},      {"btc_max", 140000.0},
        {"variation_10sec", 0.5},  {"variation_interval_10sec", 10},
        {"variation_30sec", 0.53}, {"variation_interval_30sec", 30},
        {"variation_1min", 0.57},  {"variation_interval_1min", 60},
        {"variation_2min", 0.65},  {"variation_interval_2min", 120},
        {"variation_5min", 0.78},  {"variation_interval_5min", 300},
        {"variation_10min", 0.68}, {"variation_interval_10min", 600},
        {"variation_15min", 0.7},  {"variation_interval_15min", 900},
        {"variation_30min", 0.65}, {"variation_interval_30min", 1800},
        {"variation_1h", 0.6},     {"variation_interval_1h", 3600},
    };
}

// One entry is written as two adjacent literals with no comma between them, which the compiler
// joins into a single URL. A comma forgotten elsewhere would merge two feeds in the same silent
// way.
std::vector<std::string> default_rss_urls()
{
    return {
        // crypto-currency news
        "https://www.coindesk.com/arc/outboundfeeds/rss/",
        "https://cointelegraph.com/rss",
        "https://decrypt.co/feed",
        // AI research
        "https://rss.arxiv.org/rss/cs.AI",
        // crypto-currency news, the last one on Cardano only
        "https://bitcoinmagazine.com/.rss/full/",
        "https://www.theblock.co/rss.xml",
        "https://cryptoslate.com/feed/",
        "https://bitcoinist.com/feed/",
        "https://cointelegraph.com/rss/tag/cardano",
        // artificial intelligence: research and industry
        "https://openai.com/news/rss.xml",
        "https://blog.google/technology/ai/rss/",
        "https://www.technologyreview.com/topic/artificial-intelligence/feed",
        "https://venturebeat.com/category/ai/feed/",
        "https://huggingface.co/blog/feed.xml",
        "https://bair.berkeley.edu/blog/feed.xml",
        // space and astronomy, the last one a space agency's news releases
        "https://www.space.com/feeds/all",
        "https://www.universetoday.com/feed/",
        "https://skyandtelescope.org/feed/",
        "https://www.nasa.gov/news-release/feed/",
        // technology, the second one French-language developer news
        "https://www.theverge.com/rss/index.xml",
        "https://www.developpez.com/index/rss",
        "https://techcrunch.com/feed/",
        // science
        "https://www.sciencedaily.com/rss/all.xml",
        "https://www.nature.com/nature.rss",
        "https://phys.org/rss-feed/",
        // technology
        "https://feeds.arstechnica.com/arstechnica/index",
        "https://www.wired.com/feed/rss",
        // a French news channel: public finances, wealth and taxation, severe weather
        "https://www.bfmtv.com/rss/economie/economie-social/finances-publiques/",
        "https://www.bfmtv.com/rss/economie/patrimoine/",
        "https://www.bfmtv.com/rss/meteo/",
        // a French daily: front page, police, justice, Middle East, Europe
        "https://www.lemonde.fr/rss/une.xml",
        "https://www.lemonde.fr/police/rss_full.xml",
        "https://www.lemonde.fr/justice/rss_full.xml",
        "https://www.lemonde.fr/proche-orient/rss_full.xml",
        "https://www.lemonde.fr/europe/rss_full.xml",
        // Marseille: a news channel's local section, a news search for the city
        "https://www.bfmtv.com/rss/marseille/",
        "https://news.google.com/rss/search?q=Marseille&hl=fr&gl=FR&ceid=FR:fr",
        // Madagascar
        "https://www.madagascar-tribune.com/spip.php?page=backend",
        "https://www.newsmada.com/feed/",
        "https://lexpress.mg/feed/",
        "https://midi-madagasikara.mg/feed/",
        // Provence: local crime news
        "https://www.laprovence.com/rss/faits-divers.xml",
        // the accounting profession: four theme feeds of one news site
        "https://www.actuel-expert-comptable.fr/rss/fiscal",
        "https://www.actuel-expert-comptable.fr/rss/social",
        "https://www.actuel-expert-comptable.fr/rss/comptable",
        "https://www.actuel-expert-comptable.fr/rss/profession",
        // Python: a tutorial site, its foundation's news, its official blog
        "https://realpython.com/atom.xml",
        "https://pyfound.blogspot.com/feeds/posts/default",
        "https://blog.python.org/feeds/posts/default",
        // an international press review: science, culture
        "https://www.courrierinternational.com/feed/rubrique/sciences-environnement/rss.xml",
        "https://www.courrierinternational.com/feed/rubrique/culture/rss.xml",
        // an international news channel's technology news, in French
        "https://www.france24.com/fr/sciences-et-technologies/rss",
        // the IMF: news search, economic outlook, financial stability, fiscal monitor, podcasts
        "https://www.imf.org/en/News/RSS?Language=ENG",
        "https://www.imf.org/en/Publications/RSS?language=eng&series=World%20Economic%20Outlook",
        "https://www.imf.org/en/Publications/"
        "RSS?language=eng&series=Global%20Financial%20Stability%20Report",
        "https://www.imf.org/en/Publications/RSS?language=eng&series=Fiscal%20Monitor",
        "https://www.imf.org/en/News/Podcasts/RSS",
        // world news
        "https://feeds.bbci.co.uk/news/world/rss.xml",
        "https://www.aljazeera.com/xml/rss/all.xml",
        "https://rss.nytimes.com/services/xml/rss/nyt/World.xml",
        "https://www.theguardian.com/world/rss",
        "https://feeds.npr.org/1004/rss.xml",
        // a political figure's social-media posts
        "https://trumpstruth.org/feed",
        // a securities regulator's press releases
        "https://www.sec.gov/news/pressreleases.rss",
        // an AI company's social-media account through a feed bridge
        "https://rsshub.app/twitter/user/OpenAI",
    };
}

// Members are initialised in the order the header declares them, whatever the order written here.
// The thresholds, baselines, start time and feed list must therefore stay declared above the
// monitor built from them. services.clock is dereferenced at once, so it must be set although its
// default is null. A feed list that is given replaces the built-in one even when it is empty. The
// callbacks capture `this`, so the object has to stay at one address.
WebDataFetcherGUI::WebDataFetcherGUI(DisplayCallback callback, Services services)
    : update_callback(std::move(callback)),
      crypto_thresholds(default_crypto_thresholds()), previous_crypto_data{{"ada", {}},
                                                                           {"btc", {}}},
      start_time(services.clock->now().toUTC()),
      crypto_monitor(
          crypto_thresholds, previous_crypto_data,
          [this](const core::DisplayMessage& item) { handle_update(item); },
          CryptoMonitor::Services{services.http, services.clock, services.price_api_base,
                                  services.pause}),
      crypto_rss_urls(services.rss_urls ? *services.rss_urls : default_rss_urls()),
      multi_rss_fetcher(
          crypto_rss_urls, start_time, [this](const std::string& text) { handle_update(text); },
          kNewsLabelPrefix,
          MultiRssFeedFetcher::Services{services.http, services.clock, services.pause})
{
}

// Both stops are requested before the first join, so the two threads wind down side by side. The
// wait has no bound. Joining is required because destroying a std::thread that is still joinable
// calls std::terminate.
WebDataFetcherGUI::~WebDataFetcherGUI()
{
    crypto_monitor.stop();
    multi_rss_fetcher.stop();
    for (auto& worker : workers_) {
        if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
}

// The future is taken before the promise moves into the thread. The lambda is `mutable` because
// set_value() changes the promise it holds.
WebDataFetcherGUI::Worker WebDataFetcherGUI::launch(std::function<void()> body)
{
    std::promise<void> finished;
    Worker worker;
    worker.done = finished.get_future();
    worker.thread = std::thread([body = std::move(body), finished = std::move(finished)]() mutable {
        try {
            body();
        } catch (...) {
            // An exception leaving a thread function would end the whole process, so it is logged
            // here and only this monitor ends.
            core::logging::error("A monitor thread ended on an error");
        }
        // Reached after a normal end and after a caught error alike, so a failed monitor does not
        // make stop() wait out its bound.
        finished.set_value();
    });
    return worker;
}

void WebDataFetcherGUI::start()
{
    // stop() leaves the workers in the list, so a bridge that was stopped is not started again
    // either.
    if (!workers_.empty()) {
        return;
    }
    workers_.push_back(launch([this] { crypto_monitor.run(); }));
    workers_.push_back(launch([this] { multi_rss_fetcher.run(); }));
}

bool WebDataFetcherGUI::stop(std::chrono::milliseconds bound)
{
    crypto_monitor.stop();
    multi_rss_fetcher.stop();
    // One deadline serves both threads: with a bound of 2 s, if the first takes 1.5 s, the second
    // has 0.5 s left. A thread that has already finished still counts as ended after the deadline.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool all_ended = true;
    for (auto& worker : workers_) {
        // Already joined by an earlier call, so stop() can be repeated.
        if (!worker.thread.joinable()) {
            continue;
        }
        if (worker.done.wait_until(deadline) == std::future_status::ready) {
            worker.thread.join();
        } else {
            all_ended = false;
        }
    }
    if (!all_ended) {
        core::logging::warning("A monitor did not stop in time");
    }
    return all_ended;
}

// Runs on the thread of the monitor that produced the item, so both threads may be in here at
// once; it changes no member and takes no lock.
void WebDataFetcherGUI::handle_update(const MonitorItem& content)
{
    const auto* text = std::get_if<std::string>(&content);
    if (text == nullptr) {
        update_callback(std::get<core::DisplayMessage>(content));
        return;
    }
    // These are the bytes kNewsLabelPrefix starts with, without its space, looked for anywhere in
    // the text.
    if (text->find("\xF0\x9F\x93\xB0") == std::string::npos) {
        update_callback(core::DisplayMessage::raw(*text));
        return;
    }
    try {
        // Drops everything from the last opening parenthesis on: "Budget (draft) (12:30)" becomes
        // "Budget (draft)". A text without a parenthesis is kept whole, and the news mark in front
        // stays.
        const auto cut = text->rfind('(');
        const std::string shown =
            core::trim_unicode(cut == std::string::npos ? std::string_view(*text)
                                                        : std::string_view(*text).substr(0, cut));
        update_callback(core::DisplayMessage::bare_text(shown + "\n\n"));
    } catch (const std::exception& e) {
        // The literal is split after \xA9 because a hex escape takes in every hex digit that
        // follows, and the next letter, e, is one.
        std::cout << "Erreur lors du traitement d'une entr\xC3\xA9"
                     "e RSS: "
                  << e.what() << std::endl;
        update_callback(core::DisplayMessage::bare_text(*text + "\n\n"));
    }
}

} // namespace monitors
