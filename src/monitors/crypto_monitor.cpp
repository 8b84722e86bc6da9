/*
 * Polls two coin prices over HTTP in a loop on a worker thread and turns them into alert lines.
 * Each cycle fetches the prices, compares them with a fixed band and with the stored baseline of
 * each active window, and moves due baselines on in the caller's record. A price that cannot be
 * fetched becomes a reason in the poll's result, from which the loop works out the outage log
 * lines and the connection messages.
 */
#include "monitors/crypto_monitor.h"

#include "core/guarded.h"
#include "core/logging.h"
#include "monitors/number_format.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace monitors {

// Each name is a suffix: "5min" completes variation_5min and variation_interval_5min in the
// threshold table, and price_5min and time_5min in the baselines.
const std::vector<std::string> kVariationWindows = {"10sec", "30sec", "1min",  "2min", "5min",
                                                    "10min", "15min", "30min", "1h"};

// Searches in the given order, so the first of two equal keys wins.
std::optional<double> threshold(const ThresholdTable& table, const std::string& key)
{
    for (const auto& [name, value] : table) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// A missing band limit throws out of check_coin() and the whole poll; the guard in run() ends that
// cycle there.
double required_threshold(const ThresholdTable& table, const std::string& key)
{
    const auto value = threshold(table, key);
    if (!value) {
        throw std::invalid_argument("missing threshold '" + key + "'");
    }
    return *value;
}

double parse_price_text(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so the end must be checked too:
    // "1.5x" gives 1.5 but leaves ptr on the x.
    if (ec != std::errc() || ptr != end) {
        throw std::invalid_argument("could not convert price to float: '" + text + "'");
    }
    return value;
}

// The last price of `symbol`, or the reason there is none.
std::optional<double> fetch_price(const std::string& symbol, const PriceSource& source,
                                  std::string& failure)
{
    HttpRequest request;
    request.url = source.api_base + "/api/v3/ticker/price";
    request.params = {{"symbol", symbol}};
    request.timeout = std::chrono::seconds(5);
    StopSignal no_stop;
    const HttpResponse response = source.http.get(request, source.stop ? *source.stop : no_stop);
    if (!response.answered()) {
        failure = response.error;
        return std::nullopt;
    }
    if (response.status >= 400) {
        failure = std::to_string(response.status) + " error for " + request.url;
        return std::nullopt;
    }
    try {
        const auto body = nlohmann::json::parse(response.body);
        if (!body.is_object() || !body.contains("price")) {
            failure = "no price in the answer";
            return std::nullopt;
        }
        const auto& price = body.at("price");
        if (price.is_string()) {
            return parse_price_text(price.get<std::string>());
        }
        if (price.is_number()) {
            return price.get<double>();
        }
        failure = "no price in the answer";
        return std::nullopt;
    } catch (const std::exception& e) {
        // Bad JSON and unreadable price text both end here as a reason, so one coin's bad answer
        // does not stop the other coin's check.
        failure = e.what();
        return std::nullopt;
    }
}

void check_coin(double price, const std::string& coin, const std::string& label,
                const ThresholdTable& thresholds, BaselineRecord& previous_data,
                double current_time, const std::string& stamp, std::vector<std::string>& messages)
{
    const double low = required_threshold(thresholds, coin + "_min");
    const double high = required_threshold(thresholds, coin + "_max");
    // Both limits are exclusive: a price equal to either raises nothing. No state is kept for the
    // band, so the alert comes back at every poll while the price stays outside.
    if (price < low) {
        messages.push_back(stamp + " - Alert: " + label + " price below minimum threshold (" +
                           python_float_repr(low) + " USDT): " + python_float_repr(price) +
                           " USDT");
    } else if (price > high) {
        messages.push_back(stamp + " - Alert: " + label + " price above maximum threshold (" +
                           python_float_repr(high) + " USDT): " + python_float_repr(price) +
                           " USDT");
    }

    auto& baselines = previous_data[coin];
    for (const auto& window : kVariationWindows) {
        const auto limit = threshold(thresholds, "variation_" + window);
        const auto length = threshold(thresholds, "variation_interval_" + window);
        // A window is active only when the table has both its limit in percent and its length in
        // seconds.
        if (!limit || !length) {
            continue;
        }
        const std::string price_key = "price_" + window;
        const std::string time_key = "time_" + window;
        auto known = baselines.find(price_key);
        if (known == baselines.end()) {
            baselines[price_key] = price;
            baselines[time_key] = current_time;
            continue;
        }
        // The baseline stands until the window has run its length: with a length of 60 and a
        // baseline at 1000, a poll at 1055 is skipped and one at 1060 is compared.
        if (current_time - baselines[time_key] < *length) {
            continue;
        }
        const double old_price = known->second;
        // From 200 to 190 the variation is -10 / 200 * 100 = -5, which meets a limit of 5 through
        // its absolute value; the sign only picks the wording.
        const double variation = (price - old_price) / old_price * 100;
        if (std::fabs(variation) >= *limit) {
            const bool up = variation > 0;
            messages.push_back(stamp + " - Alert (" + window + "): " + label + " price " +
                               (up ? "increased" : "decreased") + " by " +
                               fixed_2(std::fabs(variation)) + "% (from " +
                               python_float_repr(old_price) + " to " + python_float_repr(price) +
                               " USDT)");
        }
        // The baseline moves on with or without an alert, so windows follow one another instead of
        // sliding: with a limit of 5, two rises of 3 percent in neighbouring windows raise
        // nothing.
        baselines[price_key] = price;
        baselines[time_key] = current_time;
    }
}

} // namespace

PricePoll check_crypto_prices(const ThresholdTable& thresholds, BaselineRecord& previous_data,
                              const PriceSource& source)
{
    PricePoll poll;
    const QDateTime now = source.clock.now();
    const double current_time = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
    const std::string stamp = now.toLocalTime().toString("HH'h'mm").toStdString();

    const struct {
        const char* symbol;
        const char* coin;
        const char* label;
    } coins[] = {{"ADAUSDT", "ada", "ADA"}, {"BTCUSDT", "btc", "BTC"}};
    for (const auto& coin : coins) {
        std::string failure;
        const auto price = fetch_price(coin.symbol, source, failure);
        if (!price) {
            if (!(source.stop && source.stop->stop_requested())) {
                poll.failures.push_back(std::string(coin.label) +
                                        " price retrieval failed: " + failure);
            }
            continue;
        }
        poll.any_price_fetched = true;
        check_coin(*price, coin.coin, coin.label, thresholds, previous_data, current_time, stamp,
                   poll.messages);
    }
    return poll;
}

// The clock pointer must be set, as it is dereferenced here, and services_ must stay declared
// before outage_log_, since members are initialised in declaration order.
CryptoMonitor::CryptoMonitor(const ThresholdTable& thresholds, BaselineRecord& previous_data,
                             CryptoUpdateCallback update_callback, Services services,
                             std::chrono::seconds interval)
    : thresholds_(thresholds), previous_data_(previous_data),
      update_callback_(std::move(update_callback)), services_(std::move(services)),
      interval_(interval), outage_log_("Crypto prices", *services_.clock)
{
}

void CryptoMonitor::run()
{
    while (running()) {
        // An error never leaves the cycle: on a worker thread it would end the program.
        core::run_guarded("Crypto monitor cycle", [this] { cycle(); });
        if (!running() || services_.pause(interval_, stop_)) {
            break;
        }
    }
}

void CryptoMonitor::stop()
{
    running_ = false;
    stop_.request_stop();
}

void CryptoMonitor::cycle()
{
    const PriceSource source{*services_.http, *services_.clock, services_.api_base, &stop_};
    const PricePoll poll = check_crypto_prices(thresholds_, previous_data_, source);
    // A stopped poll may be incomplete, so neither its failures nor its alerts are reported;
    // baselines it already moved stay moved.
    if (stop_.stop_requested()) {
        return;
    }
    if (poll.failures.empty()) {
        log_outage_line(outage_log_.succeeded());
    } else {
        std::string reasons = poll.failures.front();
        for (std::size_t i = 1; i < poll.failures.size(); ++i) {
            reasons += "; " + poll.failures[i];
        }
        log_outage_line(outage_log_.failed(reasons));
    }
    // Offline means that no price came at all, while one failed coin is enough for the outage log.
    // offline_ starts true, so the first good poll announces the connection and an early failure
    // says nothing.
    if (!poll.any_price_fetched && !offline_) {
        offline_ = true;
        update_callback_(core::DisplayMessage::text_with_tag(
            "\xE2\x9A\xA0\xEF\xB8\x8F Perte de connexion Internet\n", "system"));
    } else if (poll.any_price_fetched && offline_) {
        offline_ = false;
        update_callback_(core::DisplayMessage::text_with_tag(
            "\xE2\x9C\x85 Connexion r\xC3\xA9tablie\n", "system"));
    }
    for (const auto& line : poll.messages) {
        // The tag depends on a word that check_coin() writes, so the two must change together.
        const bool up = line.find("increased") != std::string::npos;
        update_callback_(
            core::DisplayMessage::text_with_tag(line + "\n", up ? "alert_up" : "alert_down"));
    }
}

} // namespace monitors
