// Wall and CPU time of some work, for benchmarks that report ratios of two such times.
#pragma once

#include <time.h>

#include <chrono>

namespace stratova::bench {

// The CPU time of the whole process, all threads: on a machine others share, a figure of one thread's work
// that their load does not stretch.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Seconds {
  double wall = 0, cpu = 0;
  Seconds& operator+=(Seconds s) {
    wall += s.wall, cpu += s.cpu;
    return *this;
  }
};

template <class Work>
Seconds timed(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          processCpuSeconds() - cpuStart};
}

}  // namespace stratova::bench
