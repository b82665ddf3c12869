/*
 * Counts the CPUs this process may run on by reading its affinity mask, falling back to the
 * machine's hardware thread count.
 */
#include "hostsim/usable_cpus.h"

#include <bit>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>

#include <cerrno>
#endif

namespace stratova::hostsim {

namespace {

int machineCpuCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when unknown, so the result is never below 1.
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

int usableCpuCount() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
    return machineCpuCount();
  // Each set bit is one CPU, so a mask of 0b1011 gives 3; an empty or unreadable mask falls back
  // to the machine's count.
  return std::popcount(static_cast<unsigned long long>(process));
#else
  // A mask large enough for any machine: the set grows until the kernel's fits.
  for (size_t cpus = 1024; cpus <= (size_t{1} << 20); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    const int got = ::sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? count : 1;
    // EINVAL means the set was smaller than the kernel's mask, so only then is a larger set tried;
    // any other error falls back.
    if (errno != EINVAL) break;
  }
  return machineCpuCount();
#endif
}

}  // namespace stratova::hostsim
