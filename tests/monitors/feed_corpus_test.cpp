/*
 * Runs the feed parser over sample files on disk. The first test walks a folder tree, parses each
 * file with a feed extension and passes the titles and summaries on to strip_html, where the point
 * is that nothing throws. The second picks single samples and compares entry counts, times, links
 * or texts with fixed values. Both hand over the raw bytes of a file, so the character encoding is
 * left to parse_feed.
 */
#include "monitors/feed_parser.h"
#include "monitors/strip_html.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace monitors;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends and encoded characters as they are in the file. A file that cannot
// be opened gives an empty string, not an error.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool is_feed_sample(const fs::path& path)
{
    // The comparison respects letter case and looks at the last suffix only: "a.rss" is taken,
    // "a.RSS" is not.
    const auto ext = path.extension().string();
    return ext == ".xml" || ext == ".rss" || ext == ".atom" || ext == ".rdf";
}

// Parses every sample below `root`: none may crash or throw, and every entry
// read must give a title and summary that strip_html can take.
void parse_all(const fs::path& root)
{
    // The counters feed the printed summary; only `files` is also checked.
    std::size_t files = 0;
    std::size_t entries = 0;
    std::size_t dated = 0;
    std::size_t titled = 0;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file() || !is_feed_sample(item.path())) {
            continue;
        }
        // Adds the path of the sample to any failure reported in this round.
        SCOPED_TRACE(item.path().string());
        ++files;
        std::vector<FeedEntry> parsed;
        // A failed ASSERT returns from parse_all, so the first sample that throws ends the walk.
        // Such macros need a function returning void.
        ASSERT_NO_THROW(parsed =
                            parse_feed(read_bytes(item.path()), "https://feeds.example.org/feed"));
        for (const auto& entry : parsed) {
            ++entries;
            dated += entry.published ? 1 : 0;
            if (entry.title) {
                ++titled;
                // The result is dropped on purpose, as only an exception or a crash would count
                // here.
                strip_html(*entry.title);
            }
            strip_html(entry.summary);
        }
    }
    std::cout << root.string() << ": " << files << " samples, " << entries << " entries, " << dated
              << " with a publication time, " << titled << " with a title\n";
    // Without this check an empty folder would pass, as the loop would have nothing to test.
    EXPECT_GT(files, 0u);
}

} // namespace

TEST(FeedCorpus, EverySampleParsesWithoutFault)
{
    parse_all(fs::path(KA_TEST_SOURCE_DIR) / "fixtures" / "feeds");
    // A larger collection can be pointed at for a one-off run.
    if (const char* extra = std::getenv("KA_FEED_SAMPLES_DIR"); extra != nullptr && *extra != 0) {
        // A variable that is set but empty is treated like an unset one.
        parse_all(extra);
    }
}

TEST(FeedCorpus, PinnedSamplesGiveTheirEntries)
{
    const fs::path dir = fs::path(KA_TEST_SOURCE_DIR) / "fixtures" / "feeds";
    auto parse = [&](const char* name) {
        return parse_feed(read_bytes(dir / name), "https://feeds.example.org/feed");
    };
    // A missing time becomes "-", so a comparison fails with readable text instead of reading an
    // empty optional. The final "Z" in the expected values also requires the time to be in UTC.
    auto iso = [](const FeedEntry& entry) {
        return entry.published ? entry.published->toString(Qt::ISODate).toStdString() : "-";
    };

    const auto mint = parse("livemint.xml");
    ASSERT_EQ(mint.size(), 25u);
    EXPECT_EQ(strip_html(mint[0].title.value_or("")),
              "PM Modi-Xi Jinping informal summit in Varanasi this October: Report");
    EXPECT_EQ(iso(mint[0]), "2019-05-29T10:16:00Z");
    EXPECT_EQ(mint[0].link, "https://www.livemint.com/news/india/"
                            "pm-modi-xi-jinping-informal-summit-in-varanasi-this-october-report-"
                            "1559104147038.html");
    for (const auto& entry : mint) {
        EXPECT_TRUE(entry.published && entry.title && entry.link);
    }

    const auto bbc = parse("rss_2.0_bbc.xml");
    ASSERT_EQ(bbc.size(), 1u);
    EXPECT_EQ(strip_html(*bbc[0].title), "Marcus Aurelius");
    EXPECT_EQ(iso(bbc[0]), "2021-02-25T10:15:00Z");
    EXPECT_EQ(bbc[0].link, "http://www.bbc.co.uk/programmes/m000sjxt");

    // An ISO-8859-1 feed with "EST" times (five hours behind UTC).
    const auto est = parse("issue131-rss.xml");
    ASSERT_EQ(est.size(), 1u);
    // Five hours are added for EST, so this is 17:03:03 in the feed's own time.
    EXPECT_EQ(iso(est[0]), "2008-09-03T22:03:03Z");

    // A comment before the XML declaration does not hide the items.
    const auto jira = parse("jira_issue1.xml");
    ASSERT_EQ(jira.size(), 2u);
    EXPECT_EQ(iso(jira[0]), "2001-01-01T00:00:00Z");

    const auto atom = parse("atom_1.0.xml");
    ASSERT_EQ(atom.size(), 2u);
    EXPECT_EQ(atom[1].link, "http://example.com/blog/entry2");

    // Windows-1252 punctuation written as control characters.
    const auto moron = parse("demoronize-1.xml");
    ASSERT_EQ(moron.size(), 1u);
    // The expected bytes are U+2019, the right single quotation mark, in UTF-8; Windows-1252
    // stores it as the byte 0x92.
    EXPECT_EQ(strip_html(moron[0].summary), "don\xE2\x80\x99t");

    // Truncated before its first item, and cut inside a CDATA section.
    EXPECT_TRUE(parse("rss_2.0_invalid_1.xml").empty());
    // The number of entries is left open, even zero; what is required is that no publication time
    // is made up for a cut item.
    for (const auto& entry : parse("rss_incomplete_cdata.xml")) {
        EXPECT_FALSE(entry.published.has_value());
    }
}
