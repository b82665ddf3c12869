// The simulated host's render threads: every iteration runs once on any number of threads; a task that
// throws reaches the caller and the process goes on; threads that cannot be started leave their share to
// the others.
#include "hostsim/render_threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hostsim/usable_cpus.h"

namespace stratova::hostsim {
namespace {

bool eachRanOnce(const std::vector<std::atomic<int>>& counts) {
  for (const std::atomic<int>& c : counts)
    if (c.load() != 1) return false;
  return true;
}

// Without a count the pool starts one thread per CPU the process may run on, as Slurm's CPU binding or
// taskset leaves it (the mask is the calling thread's, which a program started from it inherits); a count
// asked for overrides it.
TEST(RenderThreads, DefaultToTheCpusTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usableCpuCount(), CPU_COUNT(&all));
  EXPECT_EQ(RenderThreads(0).count(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usableCpuCount(), 1);
  EXPECT_EQ(RenderThreads(0).count(), 1);
  EXPECT_EQ(RenderThreads(3).count(), 3);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(RenderThreads, RunEveryIterationOnce) {
  for (int threads : {1, 2, 5}) {
    RenderThreads pool(threads);
    std::vector<std::atomic<int>> counts(1000);
    pool.run(1000, [&](int, int i) { ++counts[i]; });
    EXPECT_TRUE(eachRanOnce(counts)) << threads << " threads";
  }
}

TEST(RenderThreads, ATaskThatThrowsReachesTheCaller) {
  RenderThreads pool(4);
  EXPECT_THROW(pool.run(200,
                        [](int, int i) {
                          if (i == 77) throw std::runtime_error("task 77");
                        }),
               std::runtime_error);
  std::vector<std::atomic<int>> counts(50);
  pool.run(50, [&](int, int i) { ++counts[i]; });
  EXPECT_TRUE(eachRanOnce(counts)) << "the pool works on after a task threw";
}

// Threads beyond those that can be started are done without: the pool reports the threads it has, and
// every iteration still runs once, on them alone.
TEST(RenderThreads, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
  for (int startable : {0, 1, 3}) {
    RenderThreads pool(8, startable);
    EXPECT_EQ(pool.count(), 1 + startable);
    std::vector<std::atomic<int>> counts(400);
    std::atomic<int> highestThread{0};
    pool.run(400, [&](int thread, int i) {
      ++counts[i];
      for (int seen = highestThread; thread > seen && !highestThread.compare_exchange_weak(seen, thread);) {
      }
    });
    EXPECT_TRUE(eachRanOnce(counts)) << startable << " threads started";
    EXPECT_LT(highestThread.load(), pool.count());
  }
}

// Frames rendered side by side call the pool at once: each run does its own iterations once.
TEST(RenderThreads, SeveralCallersShareThePool) {
  RenderThreads pool(3);
  std::vector<std::vector<std::atomic<int>>> counts;
  for (int c = 0; c < 4; ++c) counts.emplace_back(300);
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      for (int repeat = 0; repeat < 5; ++repeat)
        pool.run(60, [&](int, int i) { ++counts[c][repeat * 60 + i]; });
    });
  for (std::thread& caller : callers) caller.join();
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(eachRanOnce(counts[c])) << "caller " << c;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST(RenderThreads, WithoutNewThreadsTheWorkStillGetsDone) {
  GTEST_SKIP() << "the sanitizer cannot run with the address space capped";
}
#else
// In a child whose address space is capped just above what it uses, no thread stack can be mapped: the
// run still does every iteration and the child exits normally.
[[noreturn]] void runWithoutRoomForThreads() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4u << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  RenderThreads pool(8);
  std::vector<std::atomic<int>> counts(300);
  pool.run(300, [&](int, int i) { ++counts[i]; });
  std::_Exit(eachRanOnce(counts) ? 0 : 1);
}

TEST(RenderThreads, WithoutNewThreadsTheWorkStillGetsDone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWithoutRoomForThreads(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace stratova::hostsim
