/*
 * Writes time-stamped lines to stderr and, once setupLog has opened it, to log.txt in the backup
 * folder.
 */
#include "applog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace kivo {
namespace {
std::mutex logMutex;
std::FILE* logFile = nullptr;
}  // namespace

void setupLog(const std::filesystem::path& backupDir) {
  std::filesystem::path file = backupDir / "log.txt";
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  // A failed size lookup, as when no log exists yet, leaves this false, so the file is appended
  // to.
  bool tooBig = !ec && size > kLogLimit;
  std::FILE* f = std::fopen(file.c_str(), tooBig ? "w" : "a");
  std::lock_guard lock(logMutex);
  logFile = f;
}

void logLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = stamp;
  line.append(message);
  line.push_back('\n');
  // Held across both writes, so lines from different threads keep one order in both outputs.
  std::lock_guard lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Null before setupLog or after a failed fopen.
  if (logFile) {
    std::fwrite(line.data(), 1, line.size(), logFile);
    std::fflush(logFile);
  }
}

}  // namespace kivo
