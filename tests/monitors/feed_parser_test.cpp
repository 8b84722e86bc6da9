#include "monitors/feed_parser.h"
#include "monitors/strip_html.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace monitors;

namespace {

const std::string kFeedUrl = "https://feeds.example.org/news/rss";

std::string rss(const std::string& items, const std::string& extra_ns = "")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:content="http://purl.org/rss/1.0/modules/content/" xmlns:atom="http://www.w3.org/2005/Atom")" +
           extra_ns + R"(><channel><title>Feed</title><link>https://example.org/</link>)" + items +
           "</channel></rss>";
}

// What the poller shows of an entry, in one comparable record.
struct Seen {
    std::optional<std::string> title;
    std::string summary;
    std::optional<std::string> link;
    std::optional<std::string> published;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{title=" << seen.title.value_or("<none>") << " summary=" << seen.summary
               << " link=" << seen.link.value_or("<none>")
               << " published=" << seen.published.value_or("<none>") << "}";
}

std::vector<Seen> seen(const std::string& body)
{
    std::vector<Seen> out;
    for (const FeedEntry& entry : parse_feed(body, kFeedUrl)) {
        Seen s;
        if (entry.title) {
            s.title = strip_html(*entry.title);
        }
        s.summary = strip_html(entry.summary);
        s.link = entry.link;
        if (entry.published) {
            s.published = entry.published->toString(Qt::ISODate).toStdString();
        }
        out.push_back(s);
    }
    return out;
}

const std::optional<std::string> kNone;

} // namespace

TEST(FeedParser, RssItemsTurnIntoEntries)
{
    struct Case {
        const char* name;
        std::string item;
        Seen expected;
    };
    const std::string date = "<pubDate>Sun, 01 Mar 2026 12:00:05 GMT</pubDate>";
    const std::optional<std::string> when = "2026-03-01T12:00:05Z";
    const std::vector<Case> cases = {
        {"entities and CDATA",
         "<title>Tom &amp; Jerry &eacute;t&eacute; "
         "&#146;s</title><description><![CDATA[<p>One</p><p>Two</p>]]></description><link>https://"
         "example.org/a</link>" +
             date,
         {"Tom & Jerry \xC3\xA9t\xC3\xA9 \xE2\x80\x99s", "OneTwo", "https://example.org/a", when}},
        {"escaped HTML in the title",
         "<title>&lt;b&gt;Bold&lt;/b&gt; move</title>" + date,
         {"Bold move", "", kNone, when}},
        {"naked HTML in the title",
         "<title>Hello <b>World</b></title>" + date,
         {"Hello World", "", kNone, when}},
        {"CDATA title with markup",
         "<title><![CDATA[<em>A</em> & B]]></title>" + date,
         {"A & B", "", kNone, when}},
        {"unknown entity stays as written",
         "<title>x &doesnotexist; y</title>" + date,
         {"x &doesnotexist; y", "", kNone, when}},
        {"stray ampersands",
         "<title>AT&T</title><link>http://x.org/get?a=1&b=2</link>" + date,
         {"AT&T", "", "http://x.org/get?a=1&b=2", when}},
        {"permalink guid stands for the link",
         "<title>t</title><guid>https://example.org/p/1</guid>" + date,
         {"t", "", "https://example.org/p/1", when}},
        {"a guid that is no permalink is no link",
         "<title>t</title><guid isPermaLink=\"false\">abc-1</guid>" + date,
         {"t", "", kNone, when}},
        {"the link element wins over the guid",
         "<guid>https://example.org/g</guid><title>t</title><link>https://example.org/l</link>" +
             date,
         {"t", "", "https://example.org/l", when}},
        {"relative link against the feed address",
         "<title>t</title><link>/a/b</link>" + date,
         {"t", "", "https://feeds.example.org/a/b", when}},
        {"atom link inside RSS",
         "<title>t</title><atom:link rel=\"alternate\" href=\"https://example.org/x\"/>" + date,
         {"t", "", "https://example.org/x", when}},
        {"missing title",
         "<link>https://example.org/a</link>" + date,
         {kNone, "", "https://example.org/a", when}},
        {"empty title is a title", "<title/>" + date, {"", "", kNone, when}},
        {"content when there is no description",
         "<title>t</title><content:encoded><![CDATA[<p>Full</p>]]></content:encoded>" + date,
         {"t", "Full", kNone, when}},
        {"description wins over content",
         "<title>t</title><content:encoded>Full</content:encoded><description>Short</description>" +
             date,
         {"t", "Short", kNone, when}},
        {"no publication time", "<title>t</title>", {"t", "", kNone, kNone}},
        {"invalid publication time",
         "<title>t</title><pubDate>31 Feb 2026 10:00:00 GMT</pubDate>",
         {"t", "", kNone, kNone}},
        {"dc:date is an update, not a publication",
         "<title>t</title><dc:date>2026-03-01T12:00:05Z</dc:date>",
         {"t", "", kNone, kNone}},
        {"dcterms:issued is a publication",
         "<title>t</title><dcterms:issued>2026-03-01T13:00:05+01:00</dcterms:issued>",
         {"t", "", kNone, when}},
        {"title surrounded by blanks keeps its inner line break",
         "<title>\n  first\nsecond  \n</title>" + date,
         {"first\nsecond", "", kNone, when}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(seen(rss("<item>" + c.item + "</item>")), std::vector<Seen>{c.expected})
            << c.name;
    }
}

TEST(FeedParser, AtomEntriesTurnIntoEntries)
{
    const std::string feed = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:base="https://blog.example.net/">
  <title>Blog</title>
  <entry>
    <title type="html">&lt;em&gt;Hi&lt;/em&gt; there</title>
    <link rel="self" href="https://blog.example.net/self"/>
    <link href="posts/1"/>
    <id>tag:blog.example.net,2026:1</id>
    <published>2026-03-01T13:00:05+01:00</published>
    <summary>Short &amp; sweet</summary>
  </entry>
  <entry>
    <title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">X<b>H</b>TML</div></title>
    <link rel="enclosure" href="https://blog.example.net/a.mp3"/>
    <id>https://blog.example.net/2</id>
    <published>2026-03-01T12:00:06Z</published>
    <content type="html">&lt;p&gt;Body&lt;/p&gt;</content>
  </entry>
  <entry>
    <title>Only updated</title>
    <updated>2026-03-01T12:00:07Z</updated>
  </entry>
</feed>)";
    EXPECT_EQ(seen(feed),
              (std::vector<Seen>{
                  {"Hi there", "Short & sweet", "https://blog.example.net/posts/1",
                   "2026-03-01T12:00:05Z"},
                  {"XHTML", "Body", "https://blog.example.net/2", "2026-03-01T12:00:06Z"},
                  {"Only updated", "", kNone, kNone},
              }));
}

TEST(FeedParser, OlderFormatsAreRead)
{
    const std::string atom03 = R"(<feed version="0.3" xmlns="http://purl.org/atom/ns#">
<entry><title>Old atom</title><link rel="alternate" type="text/html" href="http://e.org/1"/>
<issued>2003-12-31T10:14:55Z</issued>
<content type="text/html" mode="escaped">&lt;b&gt;escaped&lt;/b&gt;</content></entry></feed>)";
    EXPECT_EQ(seen(atom03), (std::vector<Seen>{{"Old atom", "escaped", "http://e.org/1",
                                                "2003-12-31T10:14:55Z"}}));

    const std::string rdf = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/" xmlns:dcterms="http://purl.org/dc/terms/">
<channel rdf:about="http://e.org/"><title>RDF</title></channel>
<item rdf:about="http://e.org/1"><title>First</title><link>http://e.org/1</link><description>D1</description><dcterms:issued>2026-01-02T03:04:05Z</dcterms:issued></item>
<item rdf:about="http://e.org/2"><title>Second</title><link>http://e.org/2</link></item>
</rdf:RDF>)";
    EXPECT_EQ(seen(rdf),
              (std::vector<Seen>{{"First", "D1", "http://e.org/1", "2026-01-02T03:04:05Z"},
                                 {"Second", "", "http://e.org/2", kNone}}));

    const std::string rss091 =
        R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" "http://my.netscape.com/publish/formats/rss-0.91.dtd">
<rss version="0.91"><channel><title>N</title><item><title>Caf)"
        "\xE9"
        R"(</title><link>http://e.org/c</link><description>d</description></item></channel></rss>)";
    EXPECT_EQ(seen(rss091), (std::vector<Seen>{{"Caf\xC3\xA9", "d", "http://e.org/c", kNone}}));
}

TEST(FeedParser, EncodingsAreDetected)
{
    const std::string body = rss("<item><title>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</title></item>");
    const Seen expected{"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "", kNone, kNone};

    for (auto encoding :
         {QStringConverter::Utf16LE, QStringConverter::Utf16BE, QStringConverter::Utf32LE}) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        QString text = QString::fromStdString(body);
        text.replace("UTF-8", "UTF-16");
        const QByteArray bytes = encoder.encode(text);
        EXPECT_EQ(seen(bytes.toStdString()), std::vector<Seen>{expected}) << int(encoding);
    }
    std::string bogus = body;
    bogus.replace(bogus.find("UTF-8"), 5, "x-no-such-charset");
    EXPECT_EQ(seen(bogus), std::vector<Seen>{expected});
    EXPECT_EQ(seen("\xEF\xBB\xBF" + body), std::vector<Seen>{expected});
}

TEST(FeedParser, AWindows1252FeedIsReadWholeEvenWithBytesItLeavesUndefined)
{
    // 0x80 is the euro sign and 0x92 a right quotation mark in Windows-1252;
    // 0x81 and 0x9D mean nothing there, and used to cut the feed short.
    for (const std::string declared : {"windows-1252", "WINDOWS-1252", "cp1252"}) {
        const std::string body = "<?xml version=\"1.0\" encoding=\"" + declared +
                                 "\"?>\n<rss version=\"2.0\"><channel>"
                                 "<item><title>Caf\xE9 \x80 l\x92"
                                 "an \x81x\x9D</title></item>"
                                 "<item><title>Deuxi\xE8"
                                 "me</title></item>"
                                 "</channel></rss>";
        EXPECT_EQ(seen(body), (std::vector<Seen>{{"Caf\xC3\xA9 \xE2\x82\xAC l\xE2\x80\x99"
                                                  "an \xEF\xBF\xBDx\xEF\xBF\xBD",
                                                  "", kNone, kNone},
                                                 {"Deuxi\xC3\xA8"
                                                  "me",
                                                  "", kNone, kNone}}))
            << declared;
    }
}

TEST(FeedParser, EveryTextIsWellFormedUtf8WhateverTheBytes)
{
    const std::string bad = "\xEF\xBF\xBD"; // U+FFFD, for each ill-formed sequence
    struct Case {
        const char* what;
        std::string body;
        std::string title, summary, link, id;
    };
    const Case cases[] = {
        {"Latin-1 bytes in a document read as UTF-8",
         "<rss><channel><item><title>Caf\xE9</title><description>d\xE9j\xE0</description>"
         "</item></channel></rss>",
         "Caf" + bad, "d" + bad + "j" + bad, "", ""},
        {"a stray byte among well-formed characters, and in a CDATA section",
         rss("<item><title>\xC3\xA9t\xC3\xA9 \xFF ok</title>"
             "<description><![CDATA[a\xC3 b]]></description></item>"),
         "\xC3\xA9t\xC3\xA9 " + bad + " ok", "a" + bad + " b", "", ""},
        {"a damaged declaration and an unclosed description",
         "<?x`l version=\"1.0\"?>\n<rss version=\"2.0\"><channel><item><description>don"
         "\xC2\x92t\xCD\xD5\x9B\x9A</description></item></channel></rss>",
         "", "don\xE2\x80\x99t" + bad + "\xD5\x9B" + bad, "", ""},
        {"base64 content that decodes to bytes that are not UTF-8",
         R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>t</title>)"
         R"(<content type="text" mode="base64">/8Op</content></entry></feed>)",
         "t", bad + "\xC3\xA9", "", ""},
        {"a link and a guid",
         rss("<item><title>l</title><link>http://e.org/a\xFF</link>"
             "<guid isPermaLink=\"false\">g\xFE\xC3\xA9</guid></item>"),
         "l", "", "http://e.org/a" + bad, "g" + bad + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const std::vector<FeedEntry> entries = parse_feed(c.body, kFeedUrl);
        ASSERT_EQ(entries.size(), 1u) << c.what;
        const FeedEntry& entry = entries[0];
        EXPECT_EQ(entry.title.value_or(""), c.title) << c.what;
        EXPECT_EQ(entry.summary, c.summary) << c.what;
        EXPECT_EQ(entry.link.value_or(""), c.link) << c.what;
        EXPECT_EQ(entry.id, c.id) << c.what;
    }
}

TEST(FeedParser, BrokenDocumentsGiveWhatCameBeforeTheBreak)
{
    const std::string full =
        rss("<item><title>kept</title></item><item><title>also kept</title></item>");
    const std::string truncated = full.substr(0, full.find("also") + 2);
    const auto entries = seen(truncated);
    ASSERT_GE(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "kept");

    for (const std::string& junk :
         {std::string(), std::string("not xml at all"),
          std::string("<html><body><p>Gone</p></body></html>"),
          std::string("{\"version\": \"https://jsonfeed.org/version/1\"}"),
          std::string("\0\0\0", 3)}) {
        EXPECT_TRUE(parse_feed(junk, kFeedUrl).empty()) << junk;
    }
    // Mismatched tags inside an item do not lose the items around them.
    const auto mismatched =
        seen(rss("<item><title>a</title><b></item><item><title>b</title></item>"));
    ASSERT_FALSE(mismatched.empty());
    EXPECT_EQ(mismatched[0].title, "a");
}

TEST(FeedParser, DocumentEntitiesAreNeverExpanded)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        }
        laughs += "\">";
    }
    laughs +=
        "<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
        "<rss version=\"2.0\"><channel><item><title>&lol9;|&xxe;</title></item></channel></rss>";
    const auto entries = seen(laughs);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "&lol9;|&xxe;");
}

TEST(FeedParser, NeutralisingKeepsCommentsCdataAndInstructions)
{
    EXPECT_EQ(neutralise_references("<?xml version=\"1.0\"?><!-- a & b --><![CDATA[x &amp; y]]>"),
              "<?xml version=\"1.0\"?><!-- a & b --><![CDATA[x &amp; y]]>");
    EXPECT_EQ(
        neutralise_references("<!DOCTYPE x [<!ENTITY a \"]>\">]><x>&a;&amp;&#65;&#x42;&#0;&</x>"),
        "<x>&#38;a;&#38;&#65;&#66;&#38;</x>");
}
