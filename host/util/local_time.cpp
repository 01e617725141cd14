/*
 * Converts between day counts and calendar dates in integer arithmetic, and formats local times
 * with strftime. rfc3339 gets the zone's offset through utcFromFields, which counts days with
 * daysFromCivil.
 */
#include "util/local_time.h"

#include <cstdio>

#include "platform/platform.h"

namespace kivo {

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day falls last; January and February belong to the year
  // before.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 is day 135080 of era 4: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
  long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months since March, 0 to 11: day 306 of the year gives 10, so January, day 1, and the year
  // goes up by one.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<long long>(yoe) + era * 400 + (month <= 2);
}

std::string localTimeText(std::time_t t, const char* format) {
  std::tm tm = platform::localTime(t);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::time_t utcFromFields(const std::tm& tm) {
  long long days = daysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                                 static_cast<unsigned>(tm.tm_mday));
  return static_cast<std::time_t>(days * 86400 + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec);
}

std::string rfc3339(std::time_t t) {
  std::tm tm = platform::localTime(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  // The local fields read as if they were UTC, minus the moment itself: the
  // zone's offset at that moment, summer time included.
  long off = static_cast<long>(utcFromFields(tm) - t);
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off before the division: -12600 seconds becomes "-03:30", with no minus in
  // the minutes.
  off = off < 0 ? -off : off;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + buf;
}

}  // namespace kivo
