#include "monitors/feed_dates.h"

#include <gtest/gtest.h>

using namespace monitors;

TEST(FeedDates, ReadsRfc822AndIso8601AsUtc)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Thu, 01 Jan 2004 19:48:21 GMT", "2004-01-01T19:48:21Z"},
        {"Thu, 1 Jan 2004 19:48:21 +0100", "2004-01-01T18:48:21Z"},
        {"Sat, 07 Mar 2026 08:00:00 -0500", "2026-03-07T13:00:00Z"},
        {"07 Mar 2026 08:00 EST", "2026-03-07T13:00:00Z"},
        {"Sat, 07 Mar 2026 08:00:00 PDT", "2026-03-07T15:00:00Z"},
        {"Sat, 07 Mar 26 08:00:00 Z", "2026-03-07T08:00:00Z"},
        {"Sat, 07 Mar 2026 08:00:00", "2026-03-07T08:00:00Z"},
        {"Saturday, 07 March 2026 08:00:00 +02:00", "2026-03-07T06:00:00Z"},
        {"  Sat, 07 Mar 2026 08:00:00 GMT\n", "2026-03-07T08:00:00Z"},
        {"2003-12-31T10:14:55Z", "2003-12-31T10:14:55Z"},
        {"2003-12-31T10:14:55.123-08:00", "2003-12-31T18:14:55Z"},
        {"2003-12-31T10:14:55+0100", "2003-12-31T09:14:55Z"},
        {"2003-12-31 10:14", "2003-12-31T10:14:00Z"},
        {"2003-12-31", "2003-12-31T00:00:00Z"},
        {"2026-03-29T01:30:00+01:00", "2026-03-29T00:30:00Z"},
    };
    for (const auto& [text, iso] : cases) {
        const auto parsed = parse_feed_date(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(parsed->toString(Qt::ISODate).toStdString(), iso) << text;
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
    }
}

TEST(FeedDates, RejectsWhatIsNoValidDate)
{
    for (const char* text :
         {"", "yesterday", "Thu, 31 Feb 2004 10:00:00 GMT", "2004-13-01T00:00:00Z",
          "Mon, 01 Foo 2004 10:00:00 GMT", "2004-01-01T25:00:00Z", "Thu, 01 Jan 2004"}) {
        EXPECT_FALSE(parse_feed_date(text).has_value()) << text;
    }
}

TEST(FeedDates, ParisTimeFollowsSummerTime)
{
    const std::vector<std::pair<QDateTime, std::string>> cases = {
        {QDateTime(QDate(2026, 1, 15), QTime(12, 0, 5), Qt::UTC), "15/01/2026 13:00:05"},
        {QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC), "15/07/2026 14:00:00"},
        // Spring forward on 29 March 2026 at 01:00 UTC.
        {QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59), Qt::UTC), "29/03/2026 01:59:59"},
        {QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC), "29/03/2026 03:00:00"},
        // Fall back on 25 October 2026 at 01:00 UTC: 02:30 happens twice.
        {QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC), "25/10/2026 02:30:00"},
        {QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC), "25/10/2026 02:30:00"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 30), Qt::UTC), "01/01/2026 00:30:00"},
    };
    for (const auto& [utc, text] : cases) {
        EXPECT_EQ(paris_time_text(utc), text) << utc.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(paris_time_text_by_rule(utc), text) << utc.toString(Qt::ISODate).toStdString();
    }
}
