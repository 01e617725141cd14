/*
 * Exercises the year files from the first check of a document's text to the backups made before a
 * save. The ValidDoc cases work on text alone; the other tests start with a TempDataDir, which
 * points the host's data folder at a fresh directory with an empty backup folder. Calls such as
 * years, readConfig and pruneBackups take no path and work in that folder, so the TempDataDir must
 * be constructed before them and stay alive until the last check. The setting is shared by the
 * whole process, so a test uses one such folder at a time.
 */
#include "years/years.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace fs = std::filesystem;

// Accepted years run from 2000 to 2100 inclusive, with 1999 and 2101 just outside. A value of the
// wrong type gives the JSON error, not the year error: "2024" and 2024.0 are refused as malformed,
// while a missing aar or null settings counts as an invalid year.
TEST(ValidDoc, AcceptsAndRefusesInOrder) {
  struct Case {
    std::string body;
    int year;             // expected year when accepted
    std::string message;  // expected message (or its start) when refused
  };
  const std::string notOurs = "filen er ikke et regnskab fra Kivo Regnskab";
  // Several refusals come both plain and with an integer beyond 64 bits in the body, since such a
  // number must not change the outcome: a numeric format gives the JSON error both times, and a
  // missing format gives notOurs both times.
  const Case cases[] = {
      {R"({"format":"kivo-regnskab","settings":{"aar":2024}})", 2024, ""},
      {R"({"format":"ruvo-regnskab","settings":{"aar":2000},"x":[1,2,{"y":null}]})", 2000, ""},
      {R"(  {"settings":{"aar":2100},"format":"kivo-regnskab"}  )", 2100, ""},
      // The last of a repeated key counts.
      {R"({"format":"x","format":"kivo-regnskab","settings":{"aar":2024}})", 2024, ""},
      {R"({"format":"kivo-regnskab","settings":{"aar":1999}})", 0, "ugyldigt regnskabsår"},
      {R"({"format":"kivo-regnskab","settings":{"aar":2101}})", 0, "ugyldigt regnskabsår"},
      {R"({"format":"kivo-regnskab","settings":{}})", 0, "ugyldigt regnskabsår"},
      {R"({"format":"kivo-regnskab"})", 0, "ugyldigt regnskabsår"},
      {R"({"format":"kivo-regnskab","settings":null})", 0, "ugyldigt regnskabsår"},
      // The tag is tested before the year.
      {R"({"format":"Kivo-regnskab","settings":{"aar":1}})", 0, notOurs},
      {R"({"settings":{"aar":2024}})", 0, notOurs},
      {R"(null)", 0, notOurs},
      // Shapes that are not the header, and text that is not JSON.
      {R"({"format":"kivo-regnskab","settings":{"aar":"2024"}})", 0, "ugyldig JSON: "},
      {R"({"format":"kivo-regnskab","settings":{"aar":2024.0}})", 0, "ugyldig JSON: "},
      {R"({"format":"kivo-regnskab","settings":{"aar":2.024e3}})", 0, "ugyldig JSON: "},
      {R"({"format":1,"settings":{"aar":2024}})", 0, "ugyldig JSON: "},
      {R"({"format":"kivo-regnskab","settings":[]})", 0, "ugyldig JSON: "},
      {R"([{"format":"kivo-regnskab","settings":{"aar":2024}}])", 0, "ugyldig JSON: "},
      {R"({"format":"kivo-regnskab","settings":{"aar":2024}} {})", 0, "ugyldig JSON: "},
      {R"({"format":"kivo-regnskab","settings":{"aar":2024})", 0, "ugyldig JSON: "},
      {"", 0, "ugyldig JSON: "},
      // Integers beyond 64 bits are numbers like any other (JavaScript
      // writes 1e20 as digits); a year that big is no year.
      {R"({"format":"kivo-regnskab","settings":{"aar":2024},"p":[100000000000000000000,18446744073709551616,-9223372036854775809]})", 2024, ""},
      {R"({"p":[-1],"settings":{"x":-99999999999999999999999,"aar":2026},"format":"kivo-regnskab"})", 2026, ""},
      {R"({"format":"kivo-regnskab","settings":{"aar":100000000000000000000}})", 0, "ugyldigt regnskabsår"},
      {R"({"format":"kivo-regnskab","settings":{"aar":18446744073709551615}})", 0, "ugyldigt regnskabsår"},
      {R"({"p":100000000000000000000,"format":"kivo-regnskab","settings":{"aar":2024.5}})", 0, "ugyldig JSON: "},
      {R"({"p":100000000000000000000,"format":7,"settings":{"aar":2024}})", 0, "ugyldig JSON: "},
      {R"({"p":100000000000000000000,"settings":{"aar":2024}})", 0, notOurs},
      {R"([100000000000000000000])", 0, "ugyldig JSON: "},
      {R"({"p":100000000000000000000,"format":"kivo-regnskab","settings":{"aar":2024},"q":01})", 0, "ugyldig JSON: "},
      {"{\"p\":100000000000000000000,\"format\":\"kivo-regnskab\",\"settings\":{\"aar\":2024},\"t\":\"\xff\"}", 0,
       "ugyldig JSON: teksten er ikke gyldig UTF-8"},
      {R"({"format":"kivo-regnskab","settings":{"aar":2024},"p":100000000000000000000)", 0, "ugyldig JSON: "},
      {"{\"p\":100000000000000000000,\"format\":\"kivo-regnskab\",\"settings\":{\"aar\":2024},\"d\":" +
           std::string(1100, '[') + std::string(1100, ']') + "}",
       0, "ugyldig JSON: JSON er for dybt indlejret"},
      {"{\"format\":\"kivo-regnskab\",\"settings\":{\"aar\":2024},\"t\":\"\xff\"}", 0, "ugyldig JSON: "},
  };
  for (const auto& c : cases) {
    auto r = kivo::validDoc(c.body);
    if (c.message.empty()) {
      // The text after the assertion is evaluated only when it fails, so r.error() is not touched
      // while r holds a value.
      ASSERT_TRUE(r.has_value()) << c.body << " -> " << r.error();
      EXPECT_EQ(*r, c.year) << c.body;
    } else {
      ASSERT_FALSE(r.has_value()) << c.body;
      // A message ending in a space is a prefix: "ugyldig JSON: " matches whatever detail follows.
      // One with its detail written out, such as the UTF-8 case, must match in full. Calling
      // back() needs a non-empty message, which the branch above ensures.
      if (c.message.back() == ' ') {
        EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << c.body << " -> " << r.error();
      } else {
        EXPECT_EQ(r.error(), c.message) << c.body;
      }
    }
  }
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporary) {
  TempDataDir dir;
  fs::path file = dir.path() / "regnskab-2024.json";
  ASSERT_TRUE(kivo::atomicWrite(file, "first"));
  // The length is passed because a string built from the bare literal would end at the zero byte,
  // after two of the seven bytes.
  ASSERT_TRUE(kivo::atomicWrite(file, std::string("se\0cond", 7)));
  EXPECT_EQ(dir.read("regnskab-2024.json"), std::string("se\0cond", 7));
  EXPECT_FALSE(dir.exists("regnskab-2024.json.tmp"));
  // A stale temporary from an interrupted write is simply reused.
  dir.write("regnskab-2024.json.tmp", "stale and longer than the new bytes");
  // The stale text is longer than "third", so a temporary opened without being emptied first would
  // leave its tail in the year file.
  ASSERT_TRUE(kivo::atomicWrite(file, "third"));
  EXPECT_EQ(dir.read("regnskab-2024.json"), "third");
}

TEST(AtomicWrite, FailureKeepsTheOldFile) {
  TempDataDir dir;
  fs::path file = dir.path() / "sub" / "f.json";
  auto r = kivo::atomicWrite(file, "x");  // the folder is missing
  ASSERT_FALSE(r.has_value());
  // The bytes go to a temporary beside the target first, so with the folder missing the error
  // names f.json.tmp.
  EXPECT_NE(r.error().find("f.json.tmp"), std::string::npos);

  // The target is a folder: the rename fails and the folder stays.
  fs::create_directories(dir.path() / "busy" / "inner");
  auto r2 = kivo::atomicWrite(dir.path() / "busy", "x");
  ASSERT_FALSE(r2.has_value());
  // The inner folder would be gone if the write had cleared the target to make room for the file.
  EXPECT_TRUE(fs::is_directory(dir.path() / "busy" / "inner"));
}

TEST(RemoveStaleTemporaries, OnlyTemporaryFilesGo) {
  TempDataDir dir;
  const char* gone[] = {"regnskab-2024.json.tmp", "app.json.tmp", "backup/regnskab-2024_forrige.json.tmp",
                        "backup/x.tmp"};
  const char* kept[] = {"regnskab-2024.json", "regnskab-2024.tmp.json", "backup/log.txt",
                        "bilag/indbakke/a.jpg.tmp"};
  // These folders must exist before the writes below: an ofstream creates no folders, and
  // TempDataDir::write reports no failure. Only backup is there from the start.
  fs::create_directories(dir.path() / "bilag" / "indbakke");
  fs::create_directories(dir.path() / "folder.tmp");
  for (const char* n : gone) dir.write(n, "x");
  for (const char* n : kept) dir.write(n, "x");
  kivo::removeStaleTemporaries();
  for (const char* n : gone) EXPECT_FALSE(dir.exists(n)) << n;
  for (const char* n : kept) EXPECT_TRUE(dir.exists(n)) << n;
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.tmp"));
}

TEST(CopyFile, CopiesBytesOrReportsMissingSource) {
  TempDataDir dir;
  dir.write("a.json", "abc");
  ASSERT_TRUE(kivo::copyFile(dir.path() / "a.json", dir.path() / "backup" / "b.json"));
  EXPECT_EQ(dir.read("backup/b.json"), "abc");
  auto r = kivo::copyFile(dir.path() / "missing.json", dir.path() / "c.json");
  ASSERT_FALSE(r.has_value());
  // A failed copy must not leave an empty destination behind.
  EXPECT_FALSE(dir.exists("c.json"));
}

TEST(Years, OnlyExactNamesCount) {
  TempDataDir dir;
  for (const char* name : {"regnskab-2024.json", "regnskab-2019.json", "regnskab-24.json",
                           "regnskab-20245.json", "regnskab-2024.json.tmp", "xregnskab-2023.json",
                           "regnskab-2022.JSON", "regnskab-2o21.json"})
    dir.write(name, "{}");
  // The result is in ascending order although 2024 was written first. A name needs exactly four
  // digits and a lower-case .json with nothing before or after.
  EXPECT_EQ(kivo::years(), (std::vector<int>{2019, 2024}));
}

// The stored year wins if its file exists, or if there are no year files at all. Otherwise the
// newest year is taken: 2022 with files for 2024 and 2025 gives 2025. Unreadable text, a string or
// a fraction counts as no stored year, and with no files either the answer is 0.
TEST(ReadConfig, SettlesTheOpenYear) {
  struct Case {
    std::vector<int> files;
    std::string appJson;  // empty: no app.json
    int open;
  };
  const Case cases[] = {
      {{}, "", 0},
      {{}, R"({"aktivtAar": 2023})", 2023},  // kept as read when no year exists
      {{2023, 2024}, R"({"aktivtAar": 2023})", 2023},
      {{2024, 2025}, R"({"aktivtAar": 2022})", 2025},
      {{2024, 2025}, "not json", 2025},
      {{2024, 2025}, R"({"aktivtAar": "2024"})", 2025},
      {{2024, 2025}, R"({"aktivtAar": 2024.5})", 2025},
      {{2024}, "", 2024},
  };
  for (const auto& c : cases) {
    // Constructed inside the loop so that files from one case cannot settle the year of the next.
    TempDataDir dir;
    for (int y : c.files) dir.write("regnskab-" + std::to_string(y) + ".json", "{}");
    if (!c.appJson.empty()) dir.write("app.json", c.appJson);
    EXPECT_EQ(kivo::readConfig(), c.open) << c.appJson;
    if (!c.appJson.empty()) {
      EXPECT_EQ(dir.read("app.json"), c.appJson);  // never written back
    }
  }
}

TEST(WriteConfig, ExactForm) {
  TempDataDir dir;
  kivo::writeConfig(2025);
  EXPECT_EQ(dir.read("app.json"), "{\n  \"aktivtAar\": 2025\n}");
  // No year file exists here, so the value comes back just as it was stored.
  EXPECT_EQ(kivo::readConfig(), 2025);
}

TEST(PruneBackups, KeepsTheNewestDailyBackupsOfOneYear) {
  TempDataDir dir;
  // Turns a running number into a date with months of 28 days, so each one is valid and later
  // numbers sort later: 0 gives 2024-01-01, 28 gives 2024-02-01 and 60 gives 2024-03-05.
  auto name = [](int year, int day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "regnskab-%d_2024-%02d-%02d.json", year, 1 + day / 28, 1 + day % 28);
    return std::string(buf);
  };
  for (int d = 0; d < 61; d++) dir.write(fs::path("backup") / name(2024, d), "x");
  for (int d = 0; d < 3; d++) dir.write(fs::path("backup") / name(2023, d), "x");
  // None of these has the daily form of year, underscore and full date, so they neither count
  // towards the limit nor get removed. The single-digit month in 2024-1-01 is enough to exclude a
  // name.
  for (const char* other : {"regnskab-2024_forrige.json", "regnskab-2024_manuel_2024-01-01_120000.json",
                            "regnskab-2024_2024-1-01.json", "log.txt"})
    dir.write(fs::path("backup") / other, "x");

  // There are 61 daily backups for 2024 and 60 may stay, so exactly one goes. The three for 2023
  // are outside the count.
  kivo::pruneBackups(2024, 60);
  EXPECT_FALSE(dir.exists(fs::path("backup") / name(2024, 0)));  // the oldest went
  for (int d = 1; d < 61; d++) EXPECT_TRUE(dir.exists(fs::path("backup") / name(2024, d))) << d;
  for (int d = 0; d < 3; d++) EXPECT_TRUE(dir.exists(fs::path("backup") / name(2023, d)));
  for (const char* other : {"regnskab-2024_forrige.json", "regnskab-2024_manuel_2024-01-01_120000.json",
                            "regnskab-2024_2024-1-01.json", "log.txt"})
    EXPECT_TRUE(dir.exists(fs::path("backup") / other)) << other;
}

TEST(BackupBeforeSave, DailyOncePreviousEveryTime) {
  TempDataDir dir;
  kivo::backupBeforeSave(2024);  // no year file: nothing happens
  EXPECT_TRUE(fs::is_empty(dir.path() / "backup"));

  // Saved the way a save writes: the year file is replaced, never changed
  // in place, so a backup may be a second name of the file it copies.
  fs::path year = dir.path() / "regnskab-2024.json";
  ASSERT_TRUE(kivo::atomicWrite(year, "v1"));
  // The backup is taken before each write, so it holds the outgoing version. This first call
  // stores v1 both as the daily copy and as forrige; the second finds a daily copy, leaves it at
  // v1 and moves forrige on to v2. No call follows v3, so that is only in the year file.
  kivo::backupBeforeSave(2024);
  ASSERT_TRUE(kivo::atomicWrite(year, "v2"));
  kivo::backupBeforeSave(2024);
  ASSERT_TRUE(kivo::atomicWrite(year, "v3"));

  std::string daily;
  for (const auto& e : fs::directory_iterator(dir.path() / "backup")) {
    std::string n = e.path().filename().string();
    // The daily name carries the current date, so it is found as the entry that is not forrige.
    if (n != "regnskab-2024_forrige.json") daily = n;
  }
  ASSERT_FALSE(daily.empty());
  EXPECT_EQ(dir.read(fs::path("backup") / daily), "v1");
  EXPECT_EQ(dir.read("backup/regnskab-2024_forrige.json"), "v2");
  EXPECT_EQ(dir.read("regnskab-2024.json"), "v3");
}
