// The JSON every reply is written as.
#include <gtest/gtest.h>

#include "util/json_reply.h"

using nlohmann::json;

TEST(EncodeJson, CompactSortedEscapedWithLineFeed) {
  json v = {{"zeta", 1}, {"alpha", "a<b>&c\u2028d\u2029"}, {"mid", nullptr}, {"list", json::array({2, 1})}};
  EXPECT_EQ(kivo::encodeJson(v),
            "{\"alpha\":\"a\\u003cb\\u003e\\u0026c\\u2028d\\u2029\",\"list\":[2,1],\"mid\":null,\"zeta\":1}\n");
  // Danish letters pass as UTF-8; bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(kivo::encodeJson({{"d", "Æblegården"}}), "{\"d\":\"Æblegården\"}\n");
  EXPECT_EQ(kivo::encodeJson({{"d", "a\xff"}}), "{\"d\":\"a\xEF\xBF\xBD\"}\n");
}
