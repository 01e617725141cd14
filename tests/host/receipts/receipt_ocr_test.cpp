#include <gtest/gtest.h>

#include "receipts/ocr.h"

TEST(SplitLines, CleansAndKeepsOrder) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"\r\n\n  \t\n", {}},
      {"a\nb", {"a", "b"}},
      {" REMA 1000 \r\nTotal 12,50\r\n", {"REMA 1000", "Total 12,50"}},
      {"a\r\rb", {"ab"}},  // a lone carriage return is removed, not a break
      {"\xEF\xBB\xBFNetto\n\xEF\xBB\xBF\xEF\xBB\xBFx", {"Netto", "\xEF\xBB\xBFx"}},  // one mark per piece
      {"  \xEF\xBB\xBFy", {"\xEF\xBB\xBFy"}},  // the mark only counts at the very start
      {"Ærø Købmand\n\nØl 3×", {"Ærø Købmand", "Øl 3×"}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(kivo::splitLines(in), want) << "'" << in << "'";
}
