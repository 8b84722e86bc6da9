/*
 * Feeds scripted failures and successes to the outage log on a fake clock, then runs a whole price
 * monitor and a whole news poller to see what reaches the real log. No real time passes: the waits
 * in the attempt tables and the pauses asked for by the monitors both just move the fake clock.
 * The first tests compare the optional line returned for an attempt. The monitor tests instead
 * capture the written log while an HTTP client returns the same failure to each request. Their
 * pause callback also ends run() by returning true once it has counted enough cycles.
 */
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_http_client.h"

#include "core/clock.h"
#include "monitors/crypto_monitor.h"
#include "monitors/news_fetcher.h"
#include "monitors/outage_log.h"
#include "monitors/web_data_fetcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace monitors;
using namespace ka_test;
using namespace std::chrono_literals;

namespace {

// One attempt of a monitor: after `wait` has passed, it fails for `reason`
// or (without a reason) succeeds; `line` is what the log gets, if anything.
struct Attempt {
    // The wait comes before the attempt, so a first entry of 0ms happens at the clock's starting
    // time.
    std::chrono::milliseconds wait;
    std::optional<std::string> reason;
    std::optional<std::string> line;
};

TEST(OutageLog, OnlyChangesOfStateAndOneReminderPerPeriodReachTheLog)
{
    struct Case {
        const char* name;
        std::vector<Attempt> attempts;
    };
    // The waits add up from the first failure. In the reminder case the failures fall at 0, 599
    // and 600 s, so the third is the first to reach 10 min and reports 3 attempts. The one at 1199
    // s stays silent, and the one at 1200 s reports 20 min and 5 attempts. The reason in a
    // reminder is that of the current attempt, and a changed reason alone writes nothing.
    const std::vector<Case> cases = {
        {"up all along", {{0ms, std::nullopt, std::nullopt}, {5s, std::nullopt, std::nullopt}}},
        {"the first failure with its reason, then silence",
         {{0ms, "no route", "Prices unavailable: no route"},
          {5s, "no route", std::nullopt},
          {5s, "time-out", std::nullopt}}},
        {"a reminder once the period has passed, with the latest reason",
         {{0ms, "no route", "Prices unavailable: no route"},
          {599s, "no route", std::nullopt},
          {1s, "time-out", "Prices still unavailable after 10 min (3 failed attempts): time-out"},
          {599s, "time-out", std::nullopt},
          {1s, "time-out", "Prices still unavailable after 20 min (5 failed attempts): time-out"}}},
        {"the recovery with the outage's length and count, then quiet again",
         {{0ms, "no route", "Prices unavailable: no route"},
          {45s, "no route", std::nullopt},
          {5s, std::nullopt, "Prices available again after 50 s (2 failed attempts)"},
          {5s, std::nullopt, std::nullopt}}},
        {"a new outage starts its own count and period",
         {{0ms, "no route", "Prices unavailable: no route"},
          {5s, std::nullopt, "Prices available again after 5 s (1 failed attempt)"},
          {5s, "refused", "Prices unavailable: refused"},
          {590s, "refused", std::nullopt},
          {10s, "refused", "Prices still unavailable after 10 min (3 failed attempts): refused"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own clock and log, so no outage or count carries over from the case
        // before.
        core::FakeClock clock;
        OutageLog log("Prices", clock, 10min);
        for (std::size_t i = 0; i < c.attempts.size(); ++i) {
            const Attempt& attempt = c.attempts[i];
            clock.advance(attempt.wait);
            const auto line = attempt.reason ? log.failed(*attempt.reason) : log.succeeded();
            // Both sides are optional, so an unexpected line fails the test just as a missing or
            // different one does.
            EXPECT_EQ(line, attempt.line) << "attempt " << i;
            // The state must follow the latest attempt even when that attempt produced no line.
            EXPECT_EQ(log.down(), attempt.reason.has_value()) << "attempt " << i;
        }
    }
}

TEST(OutageLog, TheWallClockSetBackNeitherHidesNorRepeatsAReminder)
{
    core::FakeClock clock;
    OutageLog log("Feeds", clock);
    ASSERT_TRUE(log.failed("down"));
    // Going back an hour and then forward 10 min leaves the wall clock 50 min before the first
    // failure. The expected text still says 10 min, so the outage must be measured by elapsed time
    // and not by the difference of two wall clock readings.
    clock.set(clock.now().addSecs(-3600));
    clock.advance(10min);
    EXPECT_EQ(log.failed("down"), "Feeds still unavailable after 10 min (2 failed attempts): down");
}

TEST(OutageLog, LengthsReadAsSecondsMinutesOrHours)
{
    // Lengths are cut down, not rounded: 59999 ms is still "59 s" and 3599 s is still "59 min".
    // From one hour on, minutes take two digits and seconds disappear, so 2 h 5 min 30 s reads "2
    // h 05 min". Hours are not turned into days.
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> lengths = {
        {0ms, "0 s"},        {59999ms, "59 s"},  {60s, "1 min"},
        {3599s, "59 min"},   {1h, "1 h 00 min"}, {2h + 5min + 30s, "2 h 05 min"},
        {30h, "30 h 00 min"}};
    for (const auto& [length, text] : lengths) {
        EXPECT_EQ(outage_length_text(length), text);
    }
}

// A price monitor without network, polling every 5 s.
TEST(MonitorOutages, APriceMonitorFailingAHundredTimesWritesOneLine)
{
    LogCapture log;
    core::FakeClock clock;
    // Status 0 with an error text stands for a request that got no HTTP answer at all.
    auto http =
        std::make_shared<RecordingHttpClient>(HttpResponse{0, "", "Host api.example not found"});
    const ThresholdTable table = default_crypto_thresholds();
    BaselineRecord baselines;
    int cycles = 0;
    CryptoMonitor monitor(table, baselines, [](const core::DisplayMessage&) {},
                          {http, &clock, "https://api.example",
                           [&](std::chrono::milliseconds pause, const StopSignal&) {
                               // Moving the clock by the requested pause keeps the monitor's own
                               // timing. The result turns true at the 100th pause and ends run().
                               clock.advance(pause);
                               return ++cycles == 100;
                           }});
    monitor.run();
    // 100 polls of two requests each make 200, so a failed ADA request must not keep the BTC
    // request from being sent.
    ASSERT_EQ(http->requests().size(), 200u) << "two prices per poll";
    const auto lines = log.lines();
    // The hundredth poll comes 99 pauses of 5 s after the first, at 495 s, which is short of the
    // 10 min needed for a reminder.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" - WARNING - Crypto prices unavailable: ADA price retrieval failed: "
                            "Host api.example not found; BTC price retrieval failed: Host "
                            "api.example not found"),
              std::string::npos)
        << lines[0];
}

// A news poller without network, one pass a minute for 100 minutes.
TEST(MonitorOutages, ANewsPollerCutOffRemindsOnceEveryTenMinutes)
{
    LogCapture log;
    core::FakeClock clock;
    auto http = std::make_shared<RecordingHttpClient>(HttpResponse{0, "", "Network unreachable"});
    const std::vector<std::string> urls = {"https://a.example/rss", "https://b.example/rss"};
    int passes = 0;
    MultiRssFeedFetcher fetcher(
        urls, clock.now(), [](const std::string&) {}, "",
        {http, &clock, [&](std::chrono::milliseconds pause, const StopSignal&) {
             clock.advance(pause);
             return ++passes == 100;
         }});
    fetcher.run();
    const auto lines = log.lines();
    // The passes run from minute 0 to minute 99. The first failure gives one line and minutes 10,
    // 20 and so on up to 90 give nine reminders.
    ASSERT_EQ(lines.size(), 10u) << "the first failure, then one reminder per 10 of 99 minutes";
    EXPECT_NE(lines[0].find(" - WARNING - News feeds unavailable: no feed answered (2 tried), "
                            "first error: Network unreachable"),
              std::string::npos)
        << lines[0];
    // The last line belongs to minute 90. The passes at minutes 0 to 90 make 91 attempts, since a
    // pass over both feeds counts as one attempt.
    EXPECT_NE(lines[9].find(" - WARNING - News feeds still unavailable after 1 h 30 min (91 "
                            "failed attempts): no feed answered"),
              std::string::npos)
        << lines[9];
}

} // namespace
