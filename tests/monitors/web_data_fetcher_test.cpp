/*
 * Checks the bridge that runs the price monitor and the news fetcher and passes what they report
 * to one display callback. The tests go from the built-in tables and the state after construction,
 * through single items given to handle_update(), to a full run in which both monitors read from a
 * local server and fill a display queue. The last test puts a recording client in place of the
 * network to inspect the outgoing requests. Fake clocks fix the start time, which decides whether
 * a news item is new enough to show.
 */
#include "price_script.h"
#include "support/fake_clock.h"
#include "support/recording_http_client.h"
#include "test_http_server.h"

#include "core/clock.h"
#include "core/display_queue.h"
#include "monitors/web_data_fetcher.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <set>

using namespace monitors;
using namespace monitors_test;
using namespace ka_test;
using namespace std::chrono_literals;
using core::DisplayMessage;

namespace {

// Strings that begin with this prefix, after any leading blanks, are treated as news by
// handle_update(); other strings pass through as raw text.
const std::string kNews = "\xF0\x9F\x93\xB0 ";

TEST(WebDataFetcherTables, ThresholdTableHoldsTheTwentyTwoKeysInOrder)
{
    // Two price bounds for each of two coins and two entries for each of nine time windows make
    // 22. The interval is the window's length in seconds, so "variation_2min" goes with 120 and
    // "variation_1h" with 3600.
    const ThresholdTable expected = {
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
    EXPECT_EQ(default_crypto_thresholds(), expected);
}

TEST(WebDataFetcherTables, SixtyFiveDistinctHttpsFeeds)
{
    const auto urls = default_rss_urls();
    EXPECT_EQ(urls.size(), 65u);
    // A set drops duplicates, so equal sizes prove that no address is listed twice.
    EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()).size(), urls.size());
    for (const auto& url : urls) {
        // Strict mode rejects malformed addresses that Qt's tolerant mode would quietly repair.
        const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
        EXPECT_TRUE(parsed.isValid()) << url;
        EXPECT_EQ(parsed.scheme(), "https") << url;
        EXPECT_FALSE(parsed.host().isEmpty()) << url;
    }
    // Spot checks of the topic order: Cardano-only crypto news at 9, a
    // space agency at 19, the securities regulator at 64.
    EXPECT_NE(urls[8].find("cardano"), std::string::npos);
    EXPECT_NE(urls[18].find("nasa.gov"), std::string::npos);
    EXPECT_NE(urls[63].find("sec.gov"), std::string::npos);
}

class WebDataFetcherTest : public ::testing::Test {
protected:
    // The tests using these services never start the bridge, so the address is not contacted. The
    // feed list is given explicitly as empty; left unset, as for the second bridge in the
    // construction test, it is replaced by the built-in list.
    WebDataFetcherGUI::Services services()
    {
        return {make_qt_http_client(), &clock, "http://127.0.0.1:1", std::vector<std::string>{}};
    }
    // Without a time zone this is local time, which is why the start time is compared after
    // conversion to UTC.
    core::FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(13, 0))};
    std::vector<DisplayMessage> shown;
};

TEST_F(WebDataFetcherTest, ConstructionSetsTheTablesAndStartsNothing)
{
    WebDataFetcherGUI bridge([this](const DisplayMessage& m) { shown.push_back(m); }, services());
    EXPECT_EQ(bridge.start_time, clock.now().toUTC());
    EXPECT_EQ(bridge.start_time.timeSpec(), Qt::UTC);
    EXPECT_EQ(bridge.previous_crypto_data, (BaselineRecord{{"ada", {}}, {"btc", {}}}));
    EXPECT_EQ(bridge.crypto_thresholds, default_crypto_thresholds());
    // The price monitor counts as offline until a poll succeeds, so the first good poll of the
    // full run announces a restored connection.
    EXPECT_TRUE(bridge.crypto_monitor.offline());
    WebDataFetcherGUI::Services built_in;
    built_in.http = make_qt_http_client();
    built_in.clock = &clock;
    // The null callback does no harm here because construction shows nothing.
    EXPECT_EQ(WebDataFetcherGUI(nullptr, built_in).crypto_rss_urls, default_rss_urls());
    EXPECT_TRUE(shown.empty());
}

TEST_F(WebDataFetcherTest, HandleUpdateCutsNewsAndPassesPricesOn)
{
    WebDataFetcherGUI bridge([this](const DisplayMessage& m) { shown.push_back(m); }, services());
    const std::string when = " (published at 01/03/2026 13:00:05)";
    // News text is cut at its last "(", trimmed, including the non-breaking space, and given two
    // line feeds. So "a (b) c" and the publication time stay while the link goes. With a link
    // ending in "A_(b))" the last "(" lies inside the link, and the text up to "A_" remains.
    // Without any parenthesis the text is just trimmed. Finished display messages keep their text
    // and tag unchanged.
    const std::vector<std::pair<MonitorItem, DisplayMessage>> cases = {
        {kNews + "[e.org] T - a (b) c" + when + " (https://e.org/a)",
         DisplayMessage::bare_text(kNews + "[e.org] T - a (b) c" + when + "\n\n")},
        {kNews + "[e.org] T - " + when + " (No link available)",
         DisplayMessage::bare_text(kNews + "[e.org] T - " + when + "\n\n")},
        {kNews + "[e.org] T - d" + when + " (https://e.org/wiki/A_(b))",
         DisplayMessage::bare_text(kNews + "[e.org] T - d" + when + " (https://e.org/wiki/A_\n\n")},
        {"  " + kNews + "padded \n\xC2\xA0 (x)", DisplayMessage::bare_text(kNews + "padded\n\n")},
        {kNews + "no parenthesis at all ",
         DisplayMessage::bare_text(kNews + "no parenthesis at all\n\n")},
        {MonitorItem(DisplayMessage::text_with_tag(
             "x - ADA price increased by 1.00% (from 1 to 2)\n", "alert_up")),
         DisplayMessage::text_with_tag("x - ADA price increased by 1.00% (from 1 to 2)\n",
                                       "alert_up")},
        {MonitorItem(
             DisplayMessage::text_with_tag("\xE2\x9C\x85 Connexion r\xC3\xA9tablie\n", "system")),
         DisplayMessage::text_with_tag("\xE2\x9C\x85 Connexion r\xC3\xA9tablie\n", "system")},
        {std::string("plain (text)"), DisplayMessage::raw("plain (text)")},
    };
    for (const auto& [input, expected] : cases) {
        // Clearing first makes the size check prove that each input gives exactly one message.
        shown.clear();
        bridge.handle_update(input);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], expected) << shown[0].resolve().first;
    }
}

TEST_F(WebDataFetcherTest, RunsBothMonitorsIntoTheDisplayQueueAndStops)
{
    PriceScript prices;
    // Both prices lie inside the default bounds, 0.15 to 0.9615 and 30000 to 140000, and the
    // script repeats them for later polls. No alert can therefore join the two expected messages.
    prices.add_poll(PriceScript::price("0.5"), PriceScript::price("50000"));
    // The handler runs on the server's thread. The second news item is dated one second before the
    // bridge's start at 13:00:00 and must be left out, while the first is five seconds after it.
    TestHttpServer server([&](const ServedRequest& request) {
        if (request.path == "/feed") {
            return ServedReply(200,
                               "<rss version=\"2.0\"><channel><item><title>Headline</title>"
                               "<description>Body (more)</description><link>https://e.org/h</link>"
                               "<pubDate>Sun, 01 Mar 2026 13:00:05 GMT</pubDate></item>"
                               "<item><title>Old</title><pubDate>Sun, 01 Mar 2026 12:59:59 GMT"
                               "</pubDate></item></channel></rss>",
                               "application/rss+xml");
        }
        return prices.answer(request);
    });
    // This clock is in UTC, unlike the fixture's, because the feed's dates are in GMT; with local
    // time the cut-off would depend on the machine's time zone.
    core::FakeClock utc_clock{QDateTime(QDate(2026, 3, 1), QTime(13, 0), Qt::UTC)};
    core::DisplayQueue queue;
    WebDataFetcherGUI bridge([&queue](const DisplayMessage& m) { queue.push(m); },
                             {make_qt_http_client(), &utc_clock, server.url(),
                              std::vector<std::string>{server.url("/feed")}});
    bridge.start();

    std::vector<DisplayMessage> items;
    // The loop waits for both messages, and the time limit turns a missing one into a failure
    // instead of a hang.
    while (items.size() < 2) {
        auto item = queue.pop_for(5s);
        ASSERT_TRUE(item.has_value()) << "only " << items.size() << " items arrived";
        items.push_back(*item);
    }
    // "(more)" survives because just the last parenthesis, the link, is cut. The time 13:00:05 GMT
    // is shown one hour later, as 14:00:05.
    const auto news = DisplayMessage::bare_text(
        kNews + "[" + feed_site(server.url()) +
        "] Headline - Body (more) (published at 01/03/2026 14:00:05)\n\n");
    const auto restored =
        DisplayMessage::text_with_tag("\xE2\x9C\x85 Connexion r\xC3\xA9tablie\n", "system");
    // The two monitors work independently, so either message may come first.
    EXPECT_TRUE((items == std::vector<DisplayMessage>{news, restored}) ||
                (items == std::vector<DisplayMessage>{restored, news}));

    // Real time is measured here because the fake clock stands still. Stopping must interrupt the
    // monitors' pauses instead of waiting for them to run out.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(bridge.stop(1s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_FALSE(queue.pop_for(50ms).has_value()) << "nothing else was due";
}

} // namespace

namespace {

TEST(MonitorRequests, CarryTheirAddressesHeadersAndTimeOuts)
{
    // The feed request also gets this price text as its answer, which does not matter since the
    // checks look at the requests alone.
    auto http = std::make_shared<RecordingHttpClient>(HttpResponse{200, "{\"price\":\"1\"}", ""});
    core::FakeClock clock;
    WebDataFetcherGUI::Services services;
    services.http = http;
    services.clock = &clock;
    services.rss_urls = std::vector<std::string>{"https://feeds.example.org/a"};
    // Returning true at once ends the news fetcher's run() after a single pass.
    services.pause = [](std::chrono::milliseconds, const StopSignal&) { return true; };
    WebDataFetcherGUI bridge([](const DisplayMessage&) {}, services);
    BaselineRecord baselines;
    StopSignal stop;
    // The price check is called directly, without the monitor's loop, so its two requests are
    // recorded before the feed's and the indexes below are fixed.
    check_crypto_prices(bridge.crypto_thresholds, baselines,
                        PriceSource{*http, clock, kBinanceApiBase, &stop});
    bridge.multi_rss_fetcher.run();

    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].url, "https://api.binance.com/api/v3/ticker/price");
        EXPECT_EQ(requests[i].timeout, 5s);
    }
    EXPECT_EQ(requests[0].params,
              (std::vector<std::pair<std::string, std::string>>{{"symbol", "ADAUSDT"}}));
    EXPECT_EQ(requests[1].params,
              (std::vector<std::pair<std::string, std::string>>{{"symbol", "BTCUSDT"}}));
    EXPECT_EQ(requests[2].url, "https://feeds.example.org/a");
    EXPECT_EQ(requests[2].timeout, 10s);
    // The whole header list is compared, so an additional header would fail the test too.
    EXPECT_EQ(requests[2].headers,
              (std::vector<std::pair<std::string, std::string>>{
                  {"User-Agent", "Mozilla/5.0 (compatible; FeedFetcher/1.0)"}}));
}

} // namespace
