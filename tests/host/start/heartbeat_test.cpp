// When the host ends by itself: the watchdog's verdicts on a fake clock.
#include <gtest/gtest.h>

#include <chrono>

#include "start/heartbeat.h"

TEST(Watchdog, IdleLimitOnlyOnceAPageWasSeen) {
  using namespace std::chrono_literals;
  // No window has called yet (it may never have opened): never end by idling.
  EXPECT_FALSE((kivo::WatchdogVerdict{300s, false, false}.shouldEnd()));
  EXPECT_TRUE((kivo::WatchdogVerdict{300s, false, true}.shouldEnd()));
  EXPECT_FALSE((kivo::WatchdogVerdict{239s, false, true}.shouldEnd()));
  EXPECT_TRUE((kivo::WatchdogVerdict{1s, true, true}.shouldEnd()));
}

TEST(Watchdog, ByeExpiresAfterSixSecondsUnlessTouched) {
  using namespace std::chrono_literals;
  // Each verdict is asked of a moment measured from a reading taken on the
  // safe side of the event, so a pause of the machine between the event and
  // the reading cannot move a verdict across its limit.
  auto before = kivo::Clock::now();
  kivo::touch();
  auto after = kivo::Clock::now();
  EXPECT_FALSE(kivo::watchdogVerdict(before + 239s).shouldEnd());
  EXPECT_TRUE(kivo::watchdogVerdict(after + 241s).shouldEnd());

  before = kivo::Clock::now();
  kivo::sayBye();
  after = kivo::Clock::now();
  EXPECT_FALSE(kivo::watchdogVerdict(before + 5s).shouldEnd());
  EXPECT_TRUE(kivo::watchdogVerdict(after + 7s).byeExpired);
  kivo::touch();  // any sign of life cancels the pending end
  EXPECT_FALSE(kivo::watchdogVerdict(kivo::Clock::now() + 7s).shouldEnd());
}
