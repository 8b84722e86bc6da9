#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "test_http_server.h"

#include "core/clock.h"
#include "monitors/news_fetcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace monitors;
using namespace monitors_test;
using namespace ka_test;
using namespace std::chrono_literals;

namespace {

const std::string kPrefix = "\xF0\x9F\x93\xB0 ";

std::string item(const std::string& title, const std::string& when, const std::string& extra = "")
{
    return "<item><title>" + title + "</title><pubDate>" + when + "</pubDate>" + extra + "</item>";
}

std::string rss(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss "
           "version=\"2.0\"><channel><title>F</title>" +
           items + "</channel></rss>";
}

// Feeds served by path; what a path answers can change between passes.
class NewsFetcherTest : public ::testing::Test {
protected:
    void serve(const std::string& path, ServedReply reply)
    {
        std::lock_guard lock(mutex_);
        feeds_[path] = std::move(reply);
    }
    void serve_rss(const std::string& path, const std::string& items)
    {
        serve(path, ServedReply(200, rss(items), "application/rss+xml"));
    }

    // Runs the poller over `paths` for `passes` passes; `between` runs after
    // each pass but the last (the clock is then moved by the pause).
    std::vector<std::string> run(const std::vector<std::string>& paths, int passes,
                                 std::function<void(int)> between = {},
                                 std::string prefix = kPrefix)
    {
        std::vector<std::string> urls;
        for (const auto& path : paths) {
            urls.push_back(server.url(path));
        }
        std::vector<std::string> lines;
        int done = 0;
        MultiRssFeedFetcher fetcher(
            urls, start, [&](const std::string& line) { lines.push_back(line); }, prefix,
            {http, &clock, [&](std::chrono::milliseconds pause, const StopSignal&) {
                 pauses.push_back(pause);
                 if (++done == passes) {
                     return true;
                 }
                 clock.advance(pause);
                 if (between) {
                     between(done);
                 }
                 return false;
             }});
        fetcher.run();
        return lines;
    }

    std::string site() const { return "127.0.0.1:" + std::to_string(server.port()); }

    std::mutex mutex_;
    std::map<std::string, ServedReply> feeds_;
    std::function<void()> on_request;
    TestHttpServer server{[this](const ServedRequest& request) {
        if (on_request) {
            on_request();
        }
        std::lock_guard lock(mutex_);
        const auto it = feeds_.find(request.path);
        return it == feeds_.end() ? ServedReply(404, "missing") : it->second;
    }};
    std::shared_ptr<HttpClient> http = make_qt_http_client();
    const QDateTime start{QDate(2026, 3, 1), QTime(12, 0), Qt::UTC};
    core::FakeClock clock{start};
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(NewsFetcherTest, SendsEntriesPublishedAfterTheStartAsNewsLines)
{
    serve_rss("/rss", item("Before the start", "Sun, 01 Mar 2026 11:59:59 GMT") +
                          item("At the start", "Sun, 01 Mar 2026 12:00:00 GMT") +
                          item("Tom &amp; Jerry", "Sun, 01 Mar 2026 12:00:05 GMT",
                               "<description><![CDATA[<p>One</p><p>Two (2)</p>]]></description>"
                               "<link>https://example.org/a</link>") +
                          "<item><title>No date</title><link>https://example.org/n</link></item>" +
                          item("<![CDATA[<b>Bold</b> move]]>", "Sun, 01 Mar 2026 13:30:00 +0100"));
    const auto lines = run({"/rss"}, 1);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  kPrefix + "[" + site() +
                      "] Tom & Jerry - OneTwo (2) (published at 01/03/2026 13:00:05) "
                      "(https://example.org/a)",
                  kPrefix + "[" + site() +
                      "] Bold move -  (published at 01/03/2026 13:30:00) (No link available)",
              }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Mozilla/5.0 (compatible; FeedFetcher/1.0)");
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{60000ms});
}

TEST_F(NewsFetcherTest, AtomFeedsAndEmptyPrefix)
{
    serve("/atom", ServedReply(200, R"(<feed xmlns="http://www.w3.org/2005/Atom">
<entry><title type="html">&lt;i&gt;Summer&lt;/i&gt; time</title><link href="/post/7"/>
<published>2026-07-01T08:00:00Z</published><summary>S</summary></entry></feed>)",
                               "application/atom+xml"));
    const auto lines = run({"/atom"}, 1, {}, "");
    EXPECT_EQ(lines, (std::vector<std::string>{"[" + site() +
                                               "] Summer time - S (published at 01/07/2026 "
                                               "10:00:00) (" +
                                               server.url("/post/7") + ")"}));
}

TEST_F(NewsFetcherTest, AFaultyFeedIsSkippedAndThePassGoesOn)
{
    const std::string fresh = "Sun, 01 Mar 2026 12:10:00 GMT";
    serve("/gone", ServedReply(404, rss(item("404", fresh))));
    serve("/error", ServedReply(500, rss(item("500", fresh))));
    serve("/nocontent", ServedReply(204, ""));
    serve("/partial", ServedReply(203, rss(item("203", fresh))));
    serve("/redirect", ServedReply(301, "", "text/plain"));
    {
        std::lock_guard lock(mutex_);
        feeds_["/redirect"].headers = {{"Location", "/moved"}};
    }
    serve_rss("/moved", item("Moved", fresh));
    serve("/garbage", ServedReply(200, "\x01\x02 not a feed <<<", "text/html"));
    serve_rss("/untitled", item("First", fresh) + "<item><pubDate>" + fresh +
                               "</pubDate><link>https://e.org/x</link></item>" +
                               item("After the untitled one", fresh));
    serve_rss("/last", item("Last feed", fresh));

    const auto lines = run({"/gone", "/error", "/nocontent", "/partial", "/redirect", "/garbage",
                            "/untitled", "/missing-feed", "/last"},
                           1);
    std::vector<std::string> titles;
    for (const auto& line : lines) {
        titles.push_back(line.substr(line.find("] ") + 2, line.find(" - ") - line.find("] ") - 2));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Moved", "First", "Last feed"}));
}

TEST_F(NewsFetcherTest, AnUnreachableFeedIsSkipped)
{
    int closed_port = 0;
    {
        TestHttpServer gone([](const ServedRequest&) { return ServedReply{}; });
        closed_port = gone.port();
    }
    serve_rss("/ok", item("Reached", "Sun, 01 Mar 2026 12:10:00 GMT"));
    std::vector<std::string> lines;
    std::vector<std::string> urls = {"http://127.0.0.1:" + std::to_string(closed_port) + "/feed",
                                     server.url("/ok")};
    MultiRssFeedFetcher fetcher(urls, start, [&](const std::string& l) { lines.push_back(l); }, "",
                                {http, &clock, [](auto, const StopSignal&) { return true; }});
    fetcher.run();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Reached"), std::string::npos);
}

TEST_F(NewsFetcherTest, NoEntryIsLostOrSentTwiceAcrossPasses)
{
    // Each request takes 20 s of clock time, so a pass ends later than it
    // started.
    on_request = [this] { clock.advance(20s); };
    serve_rss("/a", item("Future", "Sun, 01 Mar 2026 12:30:00 GMT") +
                        item("Fresh", "Sun, 01 Mar 2026 12:00:10 GMT"));
    serve_rss("/b", item("Fresh", "Sun, 01 Mar 2026 12:00:10 GMT"));
    const auto lines = run({"/a", "/b"}, 3, [this](int pass) {
        if (pass == 1) {
            // Published on /a while the first pass was reading /b.
            serve_rss("/a", item("Future", "Sun, 01 Mar 2026 12:30:00 GMT") +
                                item("Fresh", "Sun, 01 Mar 2026 12:00:10 GMT") +
                                item("During the pass", "Sun, 01 Mar 2026 12:00:30 GMT"));
        }
    });
    std::vector<std::string> titles;
    for (const auto& line : lines) {
        titles.push_back(line.substr(line.find("] ") + 2, line.find(" - ") - line.find("] ") - 2));
    }
    // The same entry in two feeds counts once per feed.
    EXPECT_EQ(titles, (std::vector<std::string>{"Future", "Fresh", "Fresh", "During the pass"}));
}

TEST_F(NewsFetcherTest, AWallClockSetBackSendsNothingAgain)
{
    serve_rss("/a", item("Once", "Sun, 01 Mar 2026 12:00:10 GMT"));
    const auto lines = run({"/a"}, 5, [this](int pass) {
        if (pass == 3) {
            clock.set(start.addSecs(-3600));
        }
    });
    EXPECT_EQ(lines.size(), 1u);
}

// The real pause and the real client: stop() must end run() within a second.
TEST_F(NewsFetcherTest, StopsPromptlyInARequestOrInThePause)
{
    serve("/stall", [] {
        ServedReply reply;
        reply.stall = true;
        return reply;
    }());
    serve_rss("/ok", "");
    for (const std::string path : {"/stall", "/ok"}) {
        SCOPED_TRACE(path);
        const std::size_t before = server.requests().size();
        std::vector<std::string> urls = {server.url(path)};
        MultiRssFeedFetcher fetcher(urls, start, [](const std::string&) {}, kPrefix,
                                    {http, &clock});
        auto finished = std::async(std::launch::async, [&] { fetcher.run(); });
        ASSERT_TRUE(server.wait_for_requests(before + 1));
        std::this_thread::sleep_for(100ms);
        fetcher.stop();
        EXPECT_EQ(finished.wait_for(1s), std::future_status::ready);
        finished.wait();
    }
}

TEST(FeedSite, IsTheHostWithItsPort)
{
    EXPECT_EQ(feed_site("https://www.lemonde.fr/rss/une.xml"), "www.lemonde.fr");
    EXPECT_EQ(feed_site("http://127.0.0.1:8080/feed?x=1"), "127.0.0.1:8080");
    EXPECT_EQ(feed_site("https://user:secret@feeds.example.org/x"), "feeds.example.org");
    EXPECT_EQ(feed_site("https://news.google.com?q=Marseille"), "news.google.com");
}

} // namespace
