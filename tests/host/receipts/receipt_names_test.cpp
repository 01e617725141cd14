/*
 * Checks the naming of stored images: how a name is put together, which extension the content
 * gives, and how names are reserved when many threads ask at once. The reservation case works on
 * real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "receipts/receipts.h"
#include "temp_dir.h"

TEST(InboxName, JoinsSourceStampCounterAndExtension) {
  EXPECT_EQ(kivo::inboxName("pc", "2024-03-05_141530", 1, ".jpg"), "pc_2024-03-05_141530.jpg");
  EXPECT_EQ(kivo::inboxName("pc", "2024-03-05_141530", 2, ".jpg"), "pc_2024-03-05_141530_2.jpg");
  EXPECT_EQ(kivo::inboxName("mobil", "2024-12-31_235959", 11, ".png"), "mobil_2024-12-31_235959_11.png");
}

TEST(ImageExtension, SizeFirstThenContent) {
  // Bytes that are all FF are no JPG start either, so getting the size message shows that size is
  // checked before content.
  const std::string big(kivo::kMaxImageBytes + 1, '\xFF');
  // Explicit lengths keep the zero bytes, where a plain literal would end. A JPG start passes with
  // 4 bytes but not with 3.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\xFF\xD8\x00\x00", 4), ".jpg"},
      {std::string("\xFF\xD8\xFF", 3), "filen er ikke et JPG- eller PNG-billede"},
      {std::string("\x89PNG12345", 9), ".png"},
      {std::string("xPNG/../a.png\n", 14), "filen er ikke et JPG- eller PNG-billede"},
      {std::string("\x89PNG\r\n\x1A\n", 8), "filen er ikke et JPG- eller PNG-billede"},
      {std::string("\xFF\xD9\x00\x00", 4), "filen er ikke et JPG- eller PNG-billede"},
      {big, "billedet er for stort"},
  };
  for (const auto& [body, want] : cases) {
    auto got = kivo::imageExtension(body);
    EXPECT_EQ(got ? *got : got.error(), want) << body.size() << " bytes";
  }
}

TEST(ReserveName, ManyAtOnceNeverShareAName) {
  TempDataDir dir;
  std::vector<std::string> names(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i) {
    threads.emplace_back([&, i] {
      auto got = kivo::reserveName(dir.path(), [](int n) { return "bilag-7" + (n > 1 ? "_" + std::to_string(n) : "") + ".jpg"; });
      // Each thread writes only its own slot, so no lock is needed. An error text stored here
      // fails the exists check below.
      names[i] = got ? got->filename().string() : got.error();
    });
  }
  for (auto& t : threads) t.join();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  for (const auto& n : names) EXPECT_TRUE(dir.exists(n)) << n;
  EXPECT_TRUE(dir.exists("bilag-7.jpg"));
  // With 1 to 15 taken, the sixteenth caller gets _16.
  EXPECT_TRUE(dir.exists("bilag-7_16.jpg"));
}
