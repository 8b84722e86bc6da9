#pragma once

// WebDataFetcherGUI: runs both monitors and feeds their lines to the main window's display queue.

#include "core/clock.h"
#include "core/display_queue.h"
#include "monitors/crypto_monitor.h"
#include "monitors/http_client.h"
#include "monitors/news_fetcher.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace monitors {

// What a monitor hands to the bridge: a display message (prices) or a plain
// text (news).
using MonitorItem = std::variant<std::string, core::DisplayMessage>;

// The news mark the poller puts before every news text.
inline constexpr const char* kNewsLabelPrefix = "\xF0\x9F\x93\xB0 ";

// The built-in tables: a fresh copy at each call.
ThresholdTable default_crypto_thresholds();
std::vector<std::string> default_rss_urls();

// The monitor bridge: builds both monitors, runs each on its own thread and
// turns their output into display messages. It touches no widget: whatever
// it shows goes through `update_callback`, which any thread may call.
class WebDataFetcherGUI {
public:
    using DisplayCallback = std::function<void(const core::DisplayMessage&)>;

    struct Services {
        std::shared_ptr<HttpClient> http;
        const core::Clock* clock = nullptr;
        std::string price_api_base = kBinanceApiBase;
        // Replaces the built-in feed list (tests point it at their server).
        std::optional<std::vector<std::string>> rss_urls;
        PauseFunction pause = pause_until_stopped;
    };

    WebDataFetcherGUI(DisplayCallback update_callback, Services services);
    // Stops both monitors and waits for their threads.
    ~WebDataFetcherGUI();
    WebDataFetcherGUI(const WebDataFetcherGUI&) = delete;
    WebDataFetcherGUI& operator=(const WebDataFetcherGUI&) = delete;

    // Starts the price monitor's thread, then the news poller's; returns at
    // once. Only the first call starts anything.
    void start();
    // Asks both monitors to stop and waits up to `bound` for their threads;
    // true when both have ended. Threads still running are waited for by the
    // destructor.
    bool stop(std::chrono::milliseconds bound = std::chrono::seconds(2));

    // The callback of both monitors, called on their threads.
    void handle_update(const MonitorItem& content);

    DisplayCallback update_callback;
    ThresholdTable crypto_thresholds;
    BaselineRecord previous_crypto_data;
    QDateTime start_time;
    CryptoMonitor crypto_monitor;
    std::vector<std::string> crypto_rss_urls;
    MultiRssFeedFetcher multi_rss_fetcher;

private:
    struct Worker {
        std::thread thread;
        std::future<void> done;
    };
    Worker launch(std::function<void()> body);

    std::vector<Worker> workers_;
};

} // namespace monitors
