/*
 * Puts the local time in front of each message and writes the line to standard error and, once
 * setupLog has opened it, to the log file. One mutex guards both.
 */
#include "util/applog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace kivo {
namespace {
std::mutex logMutex;
platform::File logFile;
}  // namespace

void setupLog(const std::filesystem::path& backupDir) {
  std::filesystem::path file = backupDir / "log.txt";
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  // A failed size query, as when no log exists yet, counts as not too big.
  bool tooBig = !ec && size > kLogLimit;
  auto opened = platform::openForAppend(file, tooBig);
  std::lock_guard lock(logMutex);
  if (opened) logFile = std::move(*opened);
}

void logLine(std::string_view message) {
  std::tm tm = platform::localTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = stamp;
  line.append(message);
  line.push_back('\n');
  // Held across both writes, so lines from different threads do not mix.
  std::lock_guard lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (logFile.isOpen()) (void)logFile.write(line.data(), line.size());
}

}  // namespace kivo
