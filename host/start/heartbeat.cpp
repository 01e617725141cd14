/*
 * Keeps the last activity time, a pending goodbye and whether a page has called, all under one
 * mutex, and lets a detached thread end the process on the verdict drawn from them. Since touch
 * clears the goodbye, a page that calls again before the watchdog acts keeps the host running.
 */
#include "start/heartbeat.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "start/instance.h"
#include "util/applog.h"

namespace kivo {
namespace {
std::mutex activityMutex;
Clock::time_point lastActivity = Clock::now();
std::optional<Clock::time_point> byeTime;
bool pageSeen = false;
}  // namespace

void touch() {
  std::lock_guard lock(activityMutex);
  lastActivity = Clock::now();
  byeTime.reset();
  pageSeen = true;
}

void startIdleClock() {
  std::lock_guard lock(activityMutex);
  lastActivity = Clock::now();
  byeTime.reset();
}

void sayBye() {
  std::lock_guard lock(activityMutex);
  byeTime = Clock::now();
}

WatchdogVerdict watchdogVerdict(Clock::time_point now) {
  std::lock_guard lock(activityMutex);
  bool expired = byeTime && now - *byeTime > std::chrono::seconds(6);
  return {now - lastActivity, expired, pageSeen};
}

void startWatchdog() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      if (watchdogVerdict(Clock::now()).shouldEnd()) {
        logLine("vinduet er lukket – programmet afsluttes");
        // _Exit runs no destructors or atexit handlers, so the file has to go first.
        removeInstanceFile();
        std::_Exit(0);
      }
    }
  }).detach();
}

}  // namespace kivo
