/*
 * Checks the crypto price poll and the loop around it against a local HTTP server with scripted
 * answers and a fake clock, so that prices, elapsed times and failures are exact. Single polls
 * take a BaselineRecord that carries the opening price and time of every window from one poll to
 * the next. The loop tests replace the pause with a function that decides when the loop ends. The
 * stop tests keep the real pause and run the monitor on a second thread. Answers have to be
 * scripted before the poll that uses them, ADA first and BTC second.
 */
#include "price_script.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "test_http_server.h"

#include "core/clock.h"
#include "monitors/crypto_monitor.h"
#include "monitors/number_format.h"
#include "monitors/web_data_fetcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace monitors;
using namespace monitors_test;
using namespace ka_test;
using namespace std::chrono_literals;

namespace {

// Both notices end with a newline because they are compared with the complete text sent to the
// display.
const std::string kRestore = "\xE2\x9C\x85 Connexion r\xC3\xA9tablie\n";
const std::string kLoss = "\xE2\x9A\xA0\xEF\xB8\x8F Perte de connexion Internet\n";

// Wide bands and the one window `1min` (25 %, 60 s), so that exact values
// are easy to reach.
ThresholdTable one_window_table(double percent = 25)
{
    // With these bounds the test prices give no band line, so the messages of a poll come from the
    // window alone.
    return {{"ada_min", 0},
            {"ada_max", 1e9},
            {"btc_min", 0},
            {"btc_max", 1e9},
            {"variation_1min", percent},
            {"variation_interval_1min", 60}};
}

class CryptoPollTest : public ::testing::Test {
protected:
    // The server, clock and stop signal are shared by all polls of a test. `baselines` is changed
    // in place, so passing the same record again continues its windows, and passing a fresh one
    // starts over.
    PricePoll poll(const ThresholdTable& table, BaselineRecord& baselines)
    {
        return check_crypto_prices(table, baselines,
                                   PriceSource{*http, clock, server.url(), &stop});
    }
    // Seconds since the epoch as a double, the form in which the "time_" baselines are stored.
    double now_seconds() const { return clock.now().toMSecsSinceEpoch() / 1000.0; }

    PriceScript script;
    // The handler uses `script`, which is declared first and therefore destroyed after the server
    // that calls it.
    TestHttpServer server{[this](const ServedRequest& r) { return script.answer(r); }};
    std::shared_ptr<HttpClient> http = make_qt_http_client();
    // The time of day appears in the messages: 14:04 gives the prefix "14h04".
    core::FakeClock clock{QDateTime(QDate(2026, 1, 5), QTime(14, 4))};
    StopSignal stop;
    LogCapture log;
};

TEST_F(CryptoPollTest, FirstPollGivesBandLinesButNoWindowLine)
{
    // 0.00001 lies below the ADA minimum of 0.15 and 150000 above the BTC maximum of 140000, so
    // each coin gives one band line.
    script.add_poll(PriceScript::price("0.00001000"), PriceScript::price("150000.00000000"));
    BaselineRecord baselines{{"ada", {}}, {"btc", {}}};
    const PricePoll result = poll(default_crypto_thresholds(), baselines);

    EXPECT_TRUE(result.any_price_fetched);
    EXPECT_EQ(
        result.messages,
        (std::vector<std::string>{
            "14h04 - Alert: ADA price below minimum threshold (0.15 USDT): 1e-05 USDT",
            "14h04 - Alert: BTC price above maximum threshold (140000.0 USDT): 150000.0 USDT"}));
    // Every window opened its first period at this poll.
    for (const auto& window : kVariationWindows) {
        // Exact comparison of doubles works here, because "0.00001000" and 0.00001 are read as the
        // same value.
        EXPECT_EQ(baselines["ada"]["price_" + window], 0.00001) << window;
        EXPECT_EQ(baselines["btc"]["time_" + window], now_seconds()) << window;
    }
    // One request is made per coin, and ADA is asked before BTC.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/v3/ticker/price");
    EXPECT_EQ(requests[0].query, "symbol=ADAUSDT");
    EXPECT_EQ(requests[1].query, "symbol=BTCUSDT");
}

TEST_F(CryptoPollTest, PriceEqualToABoundGivesNoBandLine)
{
    // Each coin at its lower bound, then at its upper bound.
    script.add_poll(PriceScript::price("0.15"), PriceScript::price("30000"));
    script.add_poll(PriceScript::price("0.9615"), PriceScript::price("140000.0"));
    ThresholdTable bands_only = default_crypto_thresholds();
    // The four band limits come first in the table, so cutting it to four rows removes all
    // windows.
    bands_only.resize(4);
    BaselineRecord baselines;
    // A bound belongs to the allowed range: only a price strictly below the minimum or strictly
    // above the maximum gives a line.
    EXPECT_TRUE(poll(bands_only, baselines).messages.empty());
    EXPECT_TRUE(poll(bands_only, baselines).messages.empty());
    EXPECT_TRUE(baselines["ada"].empty()) << "no window is active in this table";
}

// Two ADA prices a given time apart, with the messages expected from the second poll.
// baseline_after also tells whether the period closed: it equals the first price only while the
// period is still open.
struct WindowCase {
    const char* name;
    const char* first;
    int elapsed_seconds;
    const char* second;
    std::vector<std::string> lines;
    double baseline_after;
};

TEST_F(CryptoPollTest, WindowPeriodsCloseAndAlert)
{
    // Reaching the threshold is enough: 4 to 5 is 1/4, or 25%. From 4 to 4.5 is 12.5%, too little
    // for an alert, but the closed period still moves the baseline. From 4 to 8 is 100%, yet after
    // 59 of 60 seconds nothing is compared.
    const std::vector<WindowCase> cases = {
        {"rise equal to the threshold",
         "4",
         60,
         "5",
         {"14h05 - Alert (1min): ADA price increased by 25.00% (from 4.0 to 5.0 USDT)"},
         5},
        {"fall equal to the threshold",
         "4",
         60,
         "3",
         {"14h05 - Alert (1min): ADA price decreased by 25.00% (from 4.0 to 3.0 USDT)"},
         3},
        {"change below the threshold moves the baseline", "4", 60, "4.5", {}, 4.5},
        {"period not over keeps the baseline", "4", 59, "8", {}, 4},
        {"period closed later than its length",
         "4",
         95,
         "2",
         {"14h05 - Alert (1min): ADA price decreased by 50.00% (from 4.0 to 2.0 USDT)"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case moved the clock, so it is set back; otherwise the expected "14h05"
        // would drift.
        clock.set(QDateTime(QDate(2026, 1, 5), QTime(14, 4)));
        script.add_poll(PriceScript::price(c.first), PriceScript::price("100"));
        // An empty record makes the first poll open the window, whatever the previous case left
        // behind.
        BaselineRecord baselines;
        EXPECT_TRUE(poll(one_window_table(), baselines).messages.empty());
        // Read before the clock advances, to keep the time at which the first period opened.
        const double opened = now_seconds();
        clock.advance(std::chrono::seconds(c.elapsed_seconds));
        script.add_poll(PriceScript::price(c.second), PriceScript::price("100"));
        const PricePoll second = poll(one_window_table(), baselines);
        EXPECT_EQ(second.messages, c.lines);
        EXPECT_EQ(baselines["ada"]["price_1min"], c.baseline_after);
        // Only the case with the open period has a baseline of 4 afterwards. A closed period
        // restarts at the time of the closing poll: after 95 seconds the next one begins at 95,
        // not at 60.
        EXPECT_EQ(baselines["ada"]["time_1min"], c.baseline_after == 4 ? opened : now_seconds());
    }
}

TEST_F(CryptoPollTest, WindowsAreTestedInOrderWithTwoDecimals)
{
    // The example of a rise from 0.4512 to 0.454 (0.6205...%): the 10 s, 30 s
    // and 1 min windows (thresholds 0.5, 0.53, 0.57) close and alert; the
    // 2 min window (0.65) has not closed yet.
    script.add_poll(PriceScript::price("0.45120000"), PriceScript::price("100000"));
    script.add_poll(PriceScript::price("0.45400000"), PriceScript::price("100000"));
    BaselineRecord baselines{{"ada", {}}, {"btc", {}}};
    poll(default_crypto_thresholds(), baselines);
    // Each window keeps its own baseline, so a single step of 60 seconds can close several at
    // once, all comparing with 0.4512.
    clock.advance(60s);
    EXPECT_EQ(
        poll(default_crypto_thresholds(), baselines).messages,
        (std::vector<std::string>{
            "14h05 - Alert (10sec): ADA price increased by 0.62% (from 0.4512 to 0.454 USDT)",
            "14h05 - Alert (30sec): ADA price increased by 0.62% (from 0.4512 to 0.454 USDT)",
            "14h05 - Alert (1min): ADA price increased by 0.62% (from 0.4512 to 0.454 USDT)"}));
}

TEST_F(CryptoPollTest, ZeroThresholdWithUnchangedPriceIsADecrease)
{
    // One scripted poll serves both calls below; the script repeats it, which keeps the price
    // unchanged.
    script.add_poll(PriceScript::price("2"), PriceScript::price("100"));
    BaselineRecord baselines;
    // A change of 0% reaches a threshold of 0, so the alert is given. Only a strictly higher price
    // is worded as an increase, so equality falls to "decreased".
    poll(one_window_table(0), baselines);
    clock.advance(60s);
    const PricePoll second = poll(one_window_table(0), baselines);
    EXPECT_EQ(
        second.messages,
        (std::vector<std::string>{
            "14h05 - Alert (1min): ADA price decreased by 0.00% (from 2.0 to 2.0 USDT)",
            "14h05 - Alert (1min): BTC price decreased by 0.00% (from 100.0 to 100.0 USDT)"}));
}

TEST_F(CryptoPollTest, FailedRequestsAreReportedUnloggedAndLeaveTheBaselines)
{
    // The cases fail at different stages: the HTTP status, the JSON parsing, then the shape and
    // content of the answer. The 404 reply carries a usable price, which shows that the status is
    // checked and not just the body.
    const std::vector<std::pair<const char*, ServedReply>> failures = {
        {"server error", PriceScript::failure()},
        {"not found", ServedReply{404, R"({"price":"1"})", "application/json"}},
        {"body is not JSON", ServedReply{200, "<html>maintenance</html>", "text/html"}},
        {"answer without price",
         ServedReply{200, R"({"code":-1121,"msg":"Invalid symbol."})", "application/json"}},
        {"price is not a number", ServedReply{200, R"({"price":"n/a"})", "application/json"}},
        {"not an object", ServedReply{200, "[1,2]", "application/json"}},
    };
    for (const auto& [name, reply] : failures) {
        SCOPED_TRACE(name);
        // A capture for each case, so that the log check at the end concerns this reply alone.
        LogCapture case_log;
        // ADA has a window that opened long ago and would close on any accepted price, while BTC
        // has none. A failure must neither move the first nor open the second.
        BaselineRecord baselines{{"ada", {{"price_1min", 4}, {"time_1min", 1}}}, {"btc", {}}};
        script.add_poll(reply, reply);
        const PricePoll result = poll(one_window_table(), baselines);
        EXPECT_FALSE(result.any_price_fetched);
        EXPECT_TRUE(result.messages.empty());
        EXPECT_EQ(baselines["ada"],
                  (std::map<std::string, double>{{"price_1min", 4}, {"time_1min", 1}}));
        EXPECT_TRUE(baselines["btc"].empty());
        // One failure is kept per coin: the failed ADA request does not stop the poll from asking
        // for BTC.
        ASSERT_EQ(result.failures.size(), 2u);
        EXPECT_EQ(result.failures[0].rfind("ADA price retrieval failed: ", 0), 0u)
            << result.failures[0];
        EXPECT_EQ(result.failures[1].rfind("BTC price retrieval failed: ", 0), 0u)
            << result.failures[1];
        // What reaches the log is the monitor's decision, not the poll's.
        EXPECT_TRUE(case_log.lines().empty());
    }
}

TEST_F(CryptoPollTest, UnreachableExchangeIsAFailedPoll)
{
    int closed_port = 0;
    {
        TestHttpServer gone([](const ServedRequest&) { return ServedReply{}; });
        // The server is destroyed at the end of this block, which leaves a port number on which it
        // no longer listens.
        closed_port = gone.port();
    }
    BaselineRecord baselines;
    const PricePoll result = check_crypto_prices(
        one_window_table(), baselines,
        PriceSource{*http, clock, "http://127.0.0.1:" + std::to_string(closed_port), &stop});
    EXPECT_FALSE(result.any_price_fetched);
    ASSERT_FALSE(result.failures.empty());
    EXPECT_EQ(result.failures[0].rfind("ADA price retrieval failed: ", 0), 0u);
}

// ADA's window opens at 0 s with price 4. The polls at 40 s and 80 s fail for ADA, so its next
// comparison is at 85 s: 6 against 4 is a rise of 50%, measured over 85 seconds instead of 60.
TEST_F(CryptoPollTest, CoinMissingForAWhileComparesOverTheLongerTime)
{
    BaselineRecord baselines;
    script.add_poll(PriceScript::price("4"), PriceScript::price("100"));
    poll(one_window_table(), baselines);
    const auto ada_before = baselines["ada"];

    // ADA fails for two polls while BTC answers: no change to ADA's baselines.
    for (int i = 0; i < 2; ++i) {
        clock.advance(40s);
        script.add_poll(PriceScript::failure(), PriceScript::price("100"));
        // One answering coin is enough for the flag; here it is BTC.
        EXPECT_TRUE(poll(one_window_table(), baselines).any_price_fetched);
        EXPECT_EQ(baselines["ada"], ada_before);
    }
    clock.advance(5s);
    script.add_poll(PriceScript::price("6"), PriceScript::price("100"));
    EXPECT_EQ(poll(one_window_table(), baselines).messages,
              (std::vector<std::string>{
                  "14h05 - Alert (1min): ADA price increased by 50.00% (from 4.0 to 6.0 USDT)"}));
}

TEST(PythonNumbers, FloatReprAndTwoDecimals)
{
    // The text is the shortest one that reads back as the same double, with at least one decimal
    // in plain notation. The pairs 0.0001 and 1e-05, and 9999999999999998.0 and 1e16, lie on
    // either side of the limits where exponent notation begins. The exponent has at least two
    // digits, as in "1e-05".
    const std::vector<std::pair<double, std::string>> reprs = {
        {30000.0, "30000.0"},
        {140000, "140000.0"},
        {0.15, "0.15"},
        {0.9615, "0.9615"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1.5e-07, "1.5e-07"},
        {1e16, "1e+16"},
        {1.25e17, "1.25e+17"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.5, "-0.5"},
        {0.0, "0.0"},
        {123456.789, "123456.789"},
        {2.0, "2.0"}};
    for (const auto& [value, text] : reprs) {
        EXPECT_EQ(python_float_repr(value), text);
    }
    EXPECT_EQ(fixed_2(0.6205673758865248), "0.62");
    EXPECT_EQ(fixed_2(0.625), "0.62"); // 0.625 is exact: ties go to even
    EXPECT_EQ(fixed_2(0.675), "0.68"); // 0.675 is stored just above
    EXPECT_EQ(fixed_2(25), "25.00");
}

// The loop, driven by a pause that steps the clock by the interval.
class CryptoLoopTest : public CryptoPollTest {
protected:
    // The monitor calls the pause after each cycle, and a result of true ends run(). The number of
    // cycles is therefore set by the function a test passes in.
    CryptoMonitor::Services services(PauseFunction pause)
    {
        return {http, &clock, server.url(), std::move(pause)};
    }
    std::vector<core::DisplayMessage> items;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(CryptoLoopTest, NoticesOncePerChangeAndTagsByDirection)
{
    clock.set(QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    // The first poll gives the restore notice and the low ADA line. The failure at t=5 gives one
    // loss notice, and the one at t=10 nothing more. BTC alone brings the connection back at t=15.
    // At t=20 ADA has doubled since t=0, which closes the 10 s window but not the 30 s one.
    script.add_poll(PriceScript::price("0.1"), PriceScript::price("50000")); // t=0
    script.add_poll(PriceScript::failure(), PriceScript::failure());         // t=5
    script.add_poll(PriceScript::failure(), PriceScript::failure());         // t=10
    script.add_poll(PriceScript::failure(), PriceScript::price("50000"));    // t=15
    script.add_poll(PriceScript::price("0.2"), PriceScript::price("50000")); // t=20
    const ThresholdTable table = default_crypto_thresholds();
    BaselineRecord baselines{{"ada", {}}, {"btc", {}}};
    CryptoMonitor monitor(
        table, baselines, [this](const core::DisplayMessage& m) { items.push_back(m); },
        services([this](std::chrono::milliseconds d, const StopSignal&) {
            // Moving the clock by the requested pause puts the next poll 5 s later. The fifth
            // pause ends the loop, so all five scripted polls are used.
            pauses.push_back(d);
            clock.advance(d);
            return pauses.size() == 5;
        }));
    // The monitor starts as offline, which is why the first successful poll counts as a change and
    // sends the restore notice.
    EXPECT_TRUE(monitor.offline());
    monitor.run();

    using M = core::DisplayMessage;
    EXPECT_EQ(
        items,
        (std::vector<M>{
            M::text_with_tag(kRestore, "system"),
            M::text_with_tag(
                "09h00 - Alert: ADA price below minimum threshold (0.15 USDT): 0.1 USDT\n",
                "alert_down"),
            M::text_with_tag(kLoss, "system"),
            M::text_with_tag(kRestore, "system"),
            M::text_with_tag(
                "09h00 - Alert (10sec): ADA price increased by 100.00% (from 0.1 to 0.2 USDT)\n",
                "alert_up"),
        }));
    // The pause has the same length after a failed poll as after a successful one.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, 5000ms));
    EXPECT_FALSE(monitor.offline());
}

TEST_F(CryptoLoopTest, StartWithoutConnectionSendsNothing)
{
    // All three cycles get this failure. As the monitor is offline from the start, there is no
    // change to report and hence no loss notice.
    script.add_poll(PriceScript::failure(), PriceScript::failure());
    const ThresholdTable table = default_crypto_thresholds();
    BaselineRecord baselines;
    int cycles = 0;
    CryptoMonitor monitor(
        table, baselines, [this](const core::DisplayMessage& m) { items.push_back(m); },
        services([&](std::chrono::milliseconds, const StopSignal&) { return ++cycles == 3; }));
    monitor.run();
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(monitor.offline());
}

TEST_F(CryptoLoopTest, ErrorInACycleIsLoggedAndTheLoopGoesOn)
{
    script.add_poll(PriceScript::price("0.1"), PriceScript::price("50000"));
    const ThresholdTable table = default_crypto_thresholds();
    BaselineRecord baselines;
    int calls = 0;
    int cycles = 0;
    CryptoMonitor monitor(
        table, baselines,
        [&](const core::DisplayMessage& m) {
            // The first item is the restore notice. The exception leaves the cycle before the band
            // line is sent, so that line can only come from the second cycle.
            if (++calls == 1) {
                throw std::runtime_error("display refused");
            }
            items.push_back(m);
        },
        services([&](std::chrono::milliseconds, const StopSignal&) { return ++cycles == 2; }));
    monitor.run();
    EXPECT_TRUE(log.contains(" - ERROR - Crypto monitor cycle failed: display refused"));
    // The second cycle still runs: its band line arrives (the notice was
    // the item refused in the first cycle).
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<core::DisplayMessage::Tagged>(items[0].payload).tag, "alert_down");
}

// The real pause and the real client: stop() must end run() within a second.
class CryptoStopTest : public ::testing::Test {
protected:
    // `requests` says how far the monitor must have come before it is stopped: 1 is within the
    // first poll, 2 means both coins have been asked for.
    void expect_stops_promptly(CryptoMonitor& monitor, TestHttpServer& server, std::size_t requests)
    {
        // The future from std::async waits for its thread when destroyed, so the monitor is not
        // used after this function returns.
        auto finished = std::async(std::launch::async, [&] { monitor.run(); });
        ASSERT_TRUE(server.wait_for_requests(requests));
        // Arrival at the server does not mean that the answer has been read; this gives the
        // monitor time to process it and enter the pause.
        std::this_thread::sleep_for(100ms);
        monitor.stop();
        // One second is well below the 5 s pause, so the check cannot pass by the pause simply
        // running out.
        EXPECT_EQ(finished.wait_for(1s), std::future_status::ready);
    }
    std::shared_ptr<HttpClient> http = make_qt_http_client();
    core::FakeClock clock;
    ThresholdTable table = default_crypto_thresholds();
    BaselineRecord baselines;
};

TEST_F(CryptoStopTest, StopsInTheMiddleOfARequest)
{
    TestHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        // The reply is held back, so the first request is still pending when stop() is called.
        reply.stall = true;
        return reply;
    });
    std::vector<core::DisplayMessage> items;
    LogCapture log;
    CryptoMonitor monitor(table, baselines,
                          [&](const core::DisplayMessage& m) { items.push_back(m); },
                          {http, &clock, server.url()});
    // The helper has joined the thread by the time it returns, so `items` can be read here without
    // a lock.
    expect_stops_promptly(monitor, server, 1);
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(log.contains("retrieval failed")) << "a stop is no failure";
}

TEST_F(CryptoStopTest, StopsInTheMiddleOfThePause)
{
    PriceScript script;
    // Both prices lie within their bands, and a first poll has no earlier price to compare with.
    script.add_poll(PriceScript::price("0.5"), PriceScript::price("50000"));
    TestHttpServer server([&](const ServedRequest& r) { return script.answer(r); });
    CryptoMonitor monitor(table, baselines, [](const core::DisplayMessage&) {},
                          {http, &clock, server.url()});
    expect_stops_promptly(monitor, server, 2);
    // A third request would mean that stop() had ended the pause but let another poll begin.
    EXPECT_EQ(server.requests().size(), 2u) << "one poll, then the 5 s pause";
}

} // namespace
