#include <gtest/gtest.h>

#include "gateway.h"
#include "heartbeat.h"
#include "instance.h"
#include "json_reply.h"

using nlohmann::json;

TEST(EncodeJson, CompactSortedEscapedWithLineFeed) {
  json v = {{"zeta", 1}, {"alpha", "a<b>&c\u2028d\u2029"}, {"mid", nullptr}, {"list", json::array({2, 1})}};
  EXPECT_EQ(kivo::encodeJson(v),
            "{\"alpha\":\"a\\u003cb\\u003e\\u0026c\\u2028d\\u2029\",\"list\":[2,1],\"mid\":null,\"zeta\":1}\n");
  // Danish letters pass as UTF-8; bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(kivo::encodeJson({{"d", "Æblegården"}}), "{\"d\":\"Æblegården\"}\n");
  EXPECT_EQ(kivo::encodeJson({{"d", "a\xff"}}), "{\"d\":\"a\xEF\xBF\xBD\"}\n");
}

TEST(Token, ExactBytesOnly) {
  EXPECT_TRUE(kivo::tokenMatches("abc", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("abd", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("ab", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("abcd", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("ABC", "abc"));
}

TEST(SplitAddress, FindsBaseAndToken) {
  auto a = kivo::splitAddress("  http://127.0.0.1:5000/?t=abc\n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->base, "http://127.0.0.1:5000");
  EXPECT_EQ(a->token, "abc");
  auto b = kivo::splitAddress("http://127.0.0.1:5000/?t=a/?t=b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->token, "a/?t=b");
  EXPECT_FALSE(kivo::splitAddress("http://127.0.0.1:5000/"));
  EXPECT_FALSE(kivo::splitAddress(""));
}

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
