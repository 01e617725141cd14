// The running copy's address, as a second start reads it from the instance file.
#include <gtest/gtest.h>

#include "start/instance.h"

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
