#pragma once

// Dates of RSS and Atom feeds read as UTC times.

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>

namespace monitors {

// A feed's date (RFC 822 as in RSS, or W3C/ISO 8601 as in Atom and Dublin
// Core) as a UTC time to the second; nothing when it is not a valid date.
// Without a zone the time counts as UTC.
std::optional<QDateTime> parse_feed_date(std::string_view text);

// A UTC time in the Paris zone (with its summer time), "dd/MM/yyyy HH:mm:ss".
// Falls back on the European summer-time rule when the system has no
// time-zone database.
std::string paris_time_text(const QDateTime& utc);
// The fallback alone.
std::string paris_time_text_by_rule(const QDateTime& utc);

} // namespace monitors
