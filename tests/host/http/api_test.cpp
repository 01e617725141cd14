// The rules every API route shares.
#include <gtest/gtest.h>

#include "http/api.h"

TEST(Token, ExactBytesOnly) {
  EXPECT_TRUE(kivo::tokenMatches("abc", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("abd", "abc"));
  // Lengths must agree too: a shared prefix fails, whichever argument is longer.
  EXPECT_FALSE(kivo::tokenMatches("ab", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("abcd", "abc"));
  EXPECT_FALSE(kivo::tokenMatches("", "abc"));
  // Case is not folded: 'A' and 'a' are different bytes.
  EXPECT_FALSE(kivo::tokenMatches("ABC", "abc"));
}
