// POSIX file modes: what the host writes is the user's alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "years/years.h"

namespace fs = std::filesystem;

TEST(AtomicWrite, FilesAreTheUsersAlone) {
  TempDataDir dir;
  auto mode = [&](const char* rel) {
    struct stat st {};
    EXPECT_EQ(::stat((dir.path() / rel).c_str(), &st), 0) << rel;
    return st.st_mode & 0777;
  };
  // Also when a temporary left by a crash was open to all.
  dir.write("regnskab-2024.json.tmp", "old");
  fs::permissions(dir.path() / "regnskab-2024.json.tmp", fs::perms::all);
  ASSERT_TRUE(kivo::atomicWrite(dir.path() / "regnskab-2024.json", "{}"));
  EXPECT_EQ(mode("regnskab-2024.json"), 0600u);
  dir.write("backup/b.json.tmp", "old");
  fs::permissions(dir.path() / "backup/b.json.tmp", fs::perms::all);
  ASSERT_TRUE(kivo::copyFile(dir.path() / "regnskab-2024.json", dir.path() / "backup" / "b.json"));
  EXPECT_EQ(mode("backup/b.json"), 0600u);
  kivo::writeConfig(2024);
  EXPECT_EQ(mode("app.json"), 0600u);
}
