// What the in-process benchmarks share: reading a file whole, and the median
// of a function's processor time over several runs (CPU time of this thread,
// which a busy machine disturbs less than the wall clock).
#pragma once

#include <time.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline double cpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median milliseconds of f over runs, after one run to warm up.
inline double median(int runs, const std::function<void()>& f) {
  std::vector<double> times;
  f();
  for (int i = 0; i < runs; i++) {
    double t0 = cpuMs();
    f();
    times.push_back(cpuMs() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace bench
