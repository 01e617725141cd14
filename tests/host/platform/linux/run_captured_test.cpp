// Child processes with captured output, with the programs every Linux has.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "platform/platform.h"

using namespace std::chrono_literals;

TEST(RunCaptured, CapturesBothStreamsAndTheExitCode) {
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
  // The child would sleep for ten minutes; returning at all long before
  // that (whatever the machine's speed) means it was killed at the limit.
  for (const char* script : {"sleep 600", "exec >&- 2>&-; sleep 600", "sleep 600 & wait"}) {
    auto t0 = std::chrono::steady_clock::now();
    auto run = kivo::platform::runCaptured({"sh", "-c", script}, 300ms);
    EXPECT_TRUE(run.timedOut) << script;
    EXPECT_EQ(run.exitCode, -1) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300s) << script;
  }
}

TEST(RunCaptured, AMissingProgramDoesNotStart) {
  auto run = kivo::platform::runCaptured({"kivo-no-such-program-x"}, 5s);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.startErrno, ENOENT);
  EXPECT_TRUE(run.notFound);
  EXPECT_FALSE(run.startError.empty());
}
