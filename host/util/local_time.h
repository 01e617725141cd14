// Local times as the host writes them into file names and replies.
#pragma once

#include <ctime>
#include <string>

namespace kivo {

// The local time t written with strftime's format (at most 63 bytes).
std::string localTimeText(std::time_t t, const char* format);

// The local time t in RFC 3339 to the second, with the local offset as
// +hh:mm or -hh:mm, or "Z" when the zone is UTC (2024-03-05T14:15:30+01:00).
std::string rfc3339(std::time_t t);

// The moment whose UTC date and time are the fields of tm (year, month,
// day, hour, minute, second; the rest is not read), as timegm gives it.
std::time_t utcFromFields(const std::tm& tm);

// The date of the proleptic Gregorian calendar that lies `days` days after
// 1970-01-01 (negative before it): year, month 1-12, day 1-31.
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day);

}  // namespace kivo
