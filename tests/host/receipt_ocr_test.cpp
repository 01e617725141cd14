/*
 * Checks how raw text becomes clean lines, and how a child process is run with its output captured
 * under a time limit. The process cases start real programs such as sh and sleep, so they need a
 * POSIX system.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ocr.h"
#include "platform.h"

using namespace std::chrono_literals;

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

TEST(RunCaptured, CapturesBothStreamsAndTheExitCode) {
  // The script's read must return at once. If it waited on an open input, the run would last to
  // the 10 s limit and timedOut would be true.
  auto run = kivo::platform::runCaptured({"sh", "-c", "printf 'ud'; printf 'fejl' >&2; read x; exit 4"}, 10s);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, "ud");
  EXPECT_EQ(run.err, "fejl");

  // Arguments reach the program as they are, with no shell in between.
  run = kivo::platform::runCaptured({"printf", "%s|", "a b", "$(echo x)", ";"}, 10s);
  EXPECT_EQ(run.out, "a b|$(echo x)|;|");
}

TEST(RunCaptured, KillsAtTheLimitEvenWhenOutputIsClosed) {
  // The second script closes its output early, so end of output must not count as exit. In the
  // third, the background sleep inherits the pipes: killing only the shell could leave a reader
  // waiting 30 s, past the 10 s bound.
  for (const char* script : {"sleep 30", "exec >&- 2>&-; sleep 30", "sleep 30 & wait"}) {
    auto t0 = std::chrono::steady_clock::now();
    auto run = kivo::platform::runCaptured({"sh", "-c", script}, 300ms);
    EXPECT_TRUE(run.timedOut) << script;
    EXPECT_EQ(run.exitCode, -1) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << script;
  }
}

TEST(RunCaptured, AMissingProgramDoesNotStart) {
  auto run = kivo::platform::runCaptured({"kivo-no-such-program-x"}, 5s);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.startErrno, ENOENT);
  EXPECT_FALSE(run.startError.empty());
}
