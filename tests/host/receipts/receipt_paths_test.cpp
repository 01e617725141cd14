#include "receipts/receipt_paths.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "util/process_values.h"

namespace {

// Sets the data folder for one test and puts the old one back afterwards.
class DataDirAs {
 public:
  explicit DataDirAs(std::filesystem::path p) : old_(kivo::processValues().dataDir) {
    kivo::processValues().dataDir = std::move(p);
  }
  ~DataDirAs() { kivo::processValues().dataDir = old_; }

 private:
  std::filesystem::path old_;
};

}  // namespace

TEST(SafeBilagPath, AcceptsPathsInsideAndRefusesEverythingElse) {
  DataDirAs dir("/srv/kivo");
  struct Case {
    std::string in;
    std::string want;  // the full path, or empty when refused
  };
  const Case cases[] = {
      {"indbakke/x.jpg", "/srv/kivo/bilag/indbakke/x.jpg"},
      {"indbakke\\x.jpg", "/srv/kivo/bilag/indbakke/x.jpg"},
      {"  indbakke/x.jpg \t", "/srv/kivo/bilag/indbakke/x.jpg"},
      {"\r\n indbakke\\x.jpg\n", "/srv/kivo/bilag/indbakke/x.jpg"},
      {"2024/bilag-17.jpg", "/srv/kivo/bilag/2024/bilag-17.jpg"},
      {"2024//./bilag-17.jpg", "/srv/kivo/bilag/2024/bilag-17.jpg"},
      {"indbakke/../2024/bilag-1.jpg", "/srv/kivo/bilag/2024/bilag-1.jpg"},
      {"x.jpg", "/srv/kivo/bilag/x.jpg"},
      {"indbakke/", "/srv/kivo/bilag/indbakke"},
      // A name that merely starts with dots is an ordinary name.
      {"..x.jpg", "/srv/kivo/bilag/..x.jpg"},
      // An ordinary name on Linux; Windows drops a name's trailing dots,
      // which would make it the inbox itself.
      {"indbakke/...", kivo::platform::unsafeFileName("...") ? "" : "/srv/kivo/bilag/indbakke/..."},
      // Climbing out, in every spelling.
      {"../app.json", ""},
      {"..\\app.json", ""},
      {"indbakke/../../app.json", ""},
      {"indbakke\\..\\..\\app.json", ""},
      {"2024/../../../etc/passwd", ""},
      {"../bilag2/x.jpg", ""},
      {"../bilagx.jpg", ""},
      {"../backup/log.txt", ""},
      // The receipt folder itself.
      {"", ""},
      {"   ", ""},
      {".", ""},
      {"./", ""},
      {"indbakke/..", ""},
      {"indbakke\\..\\.", ""},
      {"..", ""},
      // Absolute, drive and UNC forms.
      {"/etc/passwd", ""},
      {"/srv/kivo/bilag/indbakke/x.jpg", ""},
      {"\\srv\\kivo\\bilag\\x.jpg", ""},
      {"C:\\x.jpg", ""},
      {"c:/x.jpg", ""},
      {"C:x.jpg", ""},
      {"\\\\server\\share\\x.jpg", ""},
      {"//server/share/x.jpg", ""},
      // A NUL byte would cut the path short in the system's calls.
      {std::string("indbakke/x.jpg\0../../app.json", 30), ""},
  };
  for (const auto& c : cases) {
    auto got = kivo::safeBilagPath(c.in);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << "'" << c.in << "' gave " << got->string();
    } else {
      ASSERT_TRUE(got.has_value()) << "'" << c.in << "' was refused";
      EXPECT_EQ(got->string(), c.want) << "'" << c.in << "'";
    }
  }
}

TEST(SafeBilagPath, WorksWithARelativeOrUncleanDataFolder) {
  {
    DataDirAs dir("data/./kivo/");
    EXPECT_EQ(kivo::safeBilagPath("indbakke/x.jpg")->string(), "data/kivo/bilag/indbakke/x.jpg");
    EXPECT_FALSE(kivo::safeBilagPath("../app.json"));
    EXPECT_FALSE(kivo::safeBilagPath("."));
  }
  {
    DataDirAs dir("../up");
    EXPECT_EQ(kivo::safeBilagPath("a.png")->string(), "../up/bilag/a.png");
    EXPECT_FALSE(kivo::safeBilagPath("../../up/bilag/a.png/../../x"));
  }
  {
    // The prefix test is case-sensitive.
    DataDirAs dir("/srv/kivo");
    EXPECT_FALSE(kivo::safeBilagPath("../Bilag/x.jpg"));
    EXPECT_EQ(kivo::safeBilagPath("../bilag/x.jpg")->string(), "/srv/kivo/bilag/x.jpg");
  }
}

TEST(CleanPath, CleansLexically) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},          {"/", "/"},         {"//a//b/", "/a/b"}, {"/..", "/"},
      {"/../a", "/a"},    {"a/../..", ".."},  {"a/./b/../c", "a/c"}, {"../../a", "../../a"},
      {"a/b/../../..", ".."}, {"./", "."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(kivo::cleanPath(in), want) << "'" << in << "'";
}
