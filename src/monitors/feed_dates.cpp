/*
 * Turns feed date text into UTC times and UTC times into Paris time text. Reading tries the ISO
 * form first and then the RFC 822 form; both pull their fields out with a pattern and meet in one
 * function that checks the calendar and takes the zone offset away. Writing uses the system's
 * Paris zone when there is one and otherwise works out summer time from the calendar.
 */
#include "monitors/feed_dates.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <map>

namespace monitors {

namespace {

// Impossible fields such as 31 April or second 60 give nothing. The offset is subtracted because
// local time is UTC plus offset: 12:00 at +0200 has offset 7200 and becomes 10:00 UTC.
std::optional<QDateTime> make_utc(int year, int month, int day, int hour, int minute, int second,
                                  int offset_seconds)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset_seconds);
}

int month_number(const QString& name)
{
    static const std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    // Three letters are enough, so "Sept" and "September" both give 9.
    const QString key = name.left(3).toLower();
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (key == QLatin1String(months[i])) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Offset in seconds of a zone written as a name or as +hhmm / +hh:mm.
std::optional<int> zone_offset(const QString& zone)
{
    if (zone.isEmpty()) {
        return 0;
    }
    // "+0530" gives 5 * 3600 + 30 * 60 = 19800 seconds; minutes that are not written count as 0.
    static const QRegularExpression numeric(R"(^(?:GMT|UTC|UT)?([+-])(\d{1,2}):?(\d{2})?$)",
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = numeric.match(zone);
    if (match.hasMatch()) {
        const int hours = match.captured(2).toInt();
        const int minutes = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
        const int sign = match.captured(1) == "-" ? -1 : 1;
        return sign * (hours * 3600 + minutes * 60);
    }
    // Whole hours ahead of UTC under lower-case keys, hence the toLower() in the lookup; a zone
    // with a half hour cannot be held here.
    static const std::map<QString, int> names = {
        {"ut", 0},   {"gmt", 0},  {"utc", 0},  {"z", 0},    {"adt", -3}, {"ast", -4}, {"at", -4},
        {"edt", -4}, {"est", -5}, {"et", -5},  {"cdt", -5}, {"cst", -6}, {"ct", -6},  {"mdt", -6},
        {"mst", -7}, {"mt", -7},  {"pdt", -7}, {"pst", -8}, {"pt", -8},  {"a", -1},   {"n", 1},
        {"m", -12},  {"y", 12},   {"met", 1},  {"mest", 2}, {"cet", 1},  {"cest", 2}, {"bst", 1},
        {"ist", 1},  {"eet", 2},  {"eest", 3}};
    const auto it = names.find(zone.toLower());
    if (it != names.end()) {
        return it->second * 3600;
    }
    // An unknown zone name: the time is read as UTC.
    return 0;
}

std::optional<QDateTime> parse_rfc822(const QString& text)
{
    // [Day,] DD Mon YYYY HH:MM[:SS] [zone]; the day name, the seconds and the
    // zone are optional, the year may have two digits.
    static const QRegularExpression pattern(
        R"(^\s*(?:[A-Za-z]+\.?,?\s*)?(\d{1,2})[\s-]+([A-Za-z]+)\.?[\s-]+(\d{2,4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?\s*([A-Za-z]+|(?:[A-Za-z]+)?[+-]\d{1,2}:?\d{2}|)?\s*$)");
    const auto m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const int month = month_number(m.captured(2));
    if (month == 0) {
        return std::nullopt;
    }
    int year = m.captured(3).toInt();
    // Two digits below 90 fall in the 2000s, the rest in the 1900s: 24 is 2024, 97 is 1997. Three
    // digits are refused.
    if (m.captured(3).size() == 2) {
        year += year < 90 ? 2000 : 1900;
    } else if (m.captured(3).size() == 3) {
        return std::nullopt;
    }
    const auto offset = zone_offset(m.captured(7));
    if (!offset) {
        return std::nullopt;
    }
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    return make_utc(year, month, m.captured(1).toInt(), m.captured(4).toInt(),
                    m.captured(5).toInt(), second, *offset);
}

std::optional<QDateTime> parse_iso8601(const QString& text)
{
    // Dashes and colons may be missing, and so may the time and the zone: "20240305" is midnight
    // UTC. Fractions of a second are matched but dropped.
    static const QRegularExpression pattern(
        R"(^\s*(\d{4})-?(\d{2})-?(\d{2})(?:[Tt ](\d{2}):?(\d{2})(?::?(\d{2})(?:[.,]\d+)?)?)?\s*([Zz]|[+-]\d{2}(?::?\d{2})?)?\s*$)");
    const auto m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    int offset = 0;
    const QString zone = m.captured(7);
    if (!zone.isEmpty() && zone.toUpper() != "Z") {
        const int sign = zone.startsWith('-') ? -1 : 1;
        // "+05:30" becomes "0530", 5 hours and 30 minutes; for "+05" the minutes part is empty and
        // toInt() gives 0.
        const QString digits = zone.mid(1).remove(':');
        offset = sign * (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60);
    }
    return make_utc(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                    m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(),
                    m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                    m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), offset);
}

} // namespace

std::optional<QDateTime> parse_feed_date(std::string_view text)
{
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // No text fits both patterns: this one needs four digits at the start, the other takes at most
    // two before a separator.
    if (auto iso = parse_iso8601(value)) {
        return iso;
    }
    return parse_rfc822(value);
}

namespace {

QDate last_sunday(int year, int month)
{
    QDate day(year, month, QDate(year, month, 1).daysInMonth());
    // dayOfWeek() is 7 on Sunday, so % 7 gives the days to step back: 31 October 2024 is a
    // Thursday, and 4 days back is the 27th.
    return day.addDays(-(day.dayOfWeek() % 7));
}

// The European rule (summer time from the last Sunday of March to the last
// Sunday of October, 01:00 UTC), for a system without the time-zone database.
int paris_offset_seconds(const QDateTime& utc)
{
    const int year = utc.date().year();
    const QDateTime summer_start(last_sunday(year, 3), QTime(1, 0), Qt::UTC);
    const QDateTime summer_end(last_sunday(year, 10), QTime(1, 0), Qt::UTC);
    return utc >= summer_start && utc < summer_end ? 7200 : 3600;
}

} // namespace

std::string paris_time_text(const QDateTime& utc)
{
    static const QTimeZone paris("Europe/Paris");
    if (!paris.isValid()) {
        return paris_time_text_by_rule(utc);
    }
    return utc.toTimeZone(paris).toString("dd/MM/yyyy HH:mm:ss").toStdString();
}

std::string paris_time_text_by_rule(const QDateTime& utc)
{
    // The shifted value still counts as UTC with only its digits moved to Paris time, so it serves
    // for formatting alone.
    return utc.toUTC()
        .addSecs(paris_offset_seconds(utc.toUTC()))
        .toString("dd/MM/yyyy HH:mm:ss")
        .toStdString();
}

} // namespace monitors
