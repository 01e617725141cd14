// Signs of life from the app window, and the watchdog that ends the host
// once the window has gone. The two times are guarded by the activity lock,
// which guards nothing else.
#pragma once

#include <chrono>

namespace kivo {

using Clock = std::chrono::steady_clock;

// Records a sign of life: the last activity time becomes now, and a pending
// bye is forgotten. From the first one on, a page has been seen.
void touch();

// Starts the idle time at start-up, without counting as a page seen: until
// a page has called, the program does not end by itself (no window may have
// opened, and the user is opening the address by hand).
void startIdleClock();

// Records the web client's goodbye; the last activity time stays.
void sayBye();

// What the watchdog decides at a given moment.
struct WatchdogVerdict {
  Clock::duration idle;  // now minus the last activity time
  bool byeExpired;       // a bye is set and more than 6 s old
  bool pageSeen;         // a page has given a sign of life since start
  bool shouldEnd() const { return byeExpired || (pageSeen && idle > std::chrono::seconds(240)); }
};
WatchdogVerdict watchdogVerdict(Clock::time_point now);

// Starts the watchdog thread: every 2 s it asks for the verdict and, when the
// window has gone, logs, deletes the instance file and ends the process with
// exit status 0.
void startWatchdog();

}  // namespace kivo
