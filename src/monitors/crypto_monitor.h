#pragma once

// The price monitor: polls coin prices on its own thread and reports threshold crossings.

#include "core/clock.h"
#include "core/display_queue.h"
#include "monitors/http_client.h"
#include "monitors/outage_log.h"
#include "monitors/stop_signal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace monitors {

// Threshold table: text keys to numbers, in the order they were given.
using ThresholdTable = std::vector<std::pair<std::string, double>>;
std::optional<double> threshold(const ThresholdTable& table, const std::string& key);

// Per coin ("ada", "btc"): `price_<w>` and `time_<w>` (seconds since the
// epoch) per active window.
using BaselineRecord = std::map<std::string, std::map<std::string, double>>;

// The windows, in the order they are tested.
extern const std::vector<std::string> kVariationWindows;

// The public API host of the exchange.
inline constexpr const char* kBinanceApiBase = "https://api.binance.com";

// What a poll needs from the outside world.
struct PriceSource {
    HttpClient& http;
    const core::Clock& clock;
    std::string api_base = kBinanceApiBase;
    StopSignal* stop = nullptr;
};

struct PricePoll {
    std::vector<std::string> messages;
    bool any_price_fetched = false;
    // One "<coin> price retrieval failed: <reason>" per price not fetched
    // (none for a request cut short by the stop signal).
    std::vector<std::string> failures;
};

// One poll: fetches both prices, compares them with the bands and the window
// baselines, moves the baselines on (in place) and returns the alert lines
// and the failures. Logs nothing: the monitor decides what reaches the log.
PricePoll check_crypto_prices(const ThresholdTable& thresholds, BaselineRecord& previous_data,
                              const PriceSource& source);

using CryptoUpdateCallback = std::function<void(const core::DisplayMessage&)>;

// The price monitor's loop; run() is the whole body of its worker thread.
// Failed polls reach the log through an OutageLog: the first failure, a
// reminder every 10 minutes at most, the recovery.
class CryptoMonitor {
public:
    struct Services {
        std::shared_ptr<HttpClient> http;
        const core::Clock* clock = nullptr;
        std::string api_base = kBinanceApiBase;
        PauseFunction pause = pause_until_stopped;
    };

    // Keeps references to the table and the record: they must outlive the
    // monitor.
    CryptoMonitor(const ThresholdTable& thresholds, BaselineRecord& previous_data,
                  CryptoUpdateCallback update_callback, Services services,
                  std::chrono::seconds interval = std::chrono::seconds(5));

    void run();
    // Ends run() promptly, even inside a request or the pause. Any thread.
    void stop();

    bool running() const { return running_ && !stop_.stop_requested(); }
    bool offline() const { return offline_; }

private:
    void cycle();

    const ThresholdTable& thresholds_;
    BaselineRecord& previous_data_;
    CryptoUpdateCallback update_callback_;
    Services services_;
    std::chrono::seconds interval_;
    std::atomic<bool> running_{true};
    std::atomic<bool> offline_{true};
    StopSignal stop_;
    // Down while any price fails.
    OutageLog outage_log_;
};

} // namespace monitors
