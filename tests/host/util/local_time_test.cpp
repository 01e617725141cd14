/*
 * Tests civilFromDays against fixed dates on both sides of 1970, then feeds its fields back
 * through utcFromFields and compares the seconds.
 */
#include "util/local_time.h"

#include <gtest/gtest.h>

// Calendar dates and day counts: known days, and every day of four
// centuries around 1970 there and back again through utcFromFields.
TEST(CivilDays, KnownDaysAndTheRoundTrip) {
  struct Case {
    long long days;
    long long year;
    unsigned month, day;
  };
  const Case cases[] = {
      {0, 1970, 1, 1},        {-1, 1969, 12, 31}, {11016, 2000, 2, 29}, {11017, 2000, 3, 1},
      {-25567, 1900, 1, 1},   {-719468, 0, 3, 1}, {20818, 2026, 12, 31}, {2932896, 9999, 12, 31},
  };
  for (const Case& c : cases) {
    long long y = 0;
    unsigned m = 0, d = 0;
    kivo::civilFromDays(c.days, y, m, d);
    EXPECT_EQ(y, c.year) << c.days;
    EXPECT_EQ(m, c.month) << c.days;
    EXPECT_EQ(d, c.day) << c.days;
  }
  // The range runs from 1770-01-01 to 2169-12-31, 146097 days or one full Gregorian cycle, so it
  // crosses 1800, 1900 and 2100, which have no leap day, and 2000, which has one.
  for (long long days = -73048; days <= 73048; days++) {
    long long y = 0;
    unsigned m = 0, d = 0;
    kivo::civilFromDays(days, y, m, d);
    std::tm tm{};
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = static_cast<int>(m) - 1;
    tm.tm_mday = static_cast<int>(d);
    ASSERT_EQ(kivo::utcFromFields(tm), static_cast<std::time_t>(days * 86400)) << y << "-" << m << "-" << d;
  }
}
