// Render threads on oneTBB: an arena of the chosen size, over which the iterations are spread. A task that
// throws stops the run, and the first exception is rethrown on the calling thread; when oneTBB
// cannot start its worker threads (it throws then), the calling thread does what is left. Neither ends
// the process.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "hostsim/render_threads.h"

namespace stratova::hostsim {

struct RenderThreads::Pool {
  tbb::global_control limit;  // lets the arena have more threads than there are cores
  tbb::task_arena arena;
  Pool(int threads, int cores)
      : limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(std::max(threads, cores))),
        arena(threads) {}
};

RenderThreads::RenderThreads(int count) {
  const int cores = tbb::info::default_concurrency();
  count_ = count > 0 ? count : cores;
  pool_ = std::make_unique<Pool>(count_, cores);
}

RenderThreads::~RenderThreads() = default;

void RenderThreads::run(int iterations, const std::function<void(int, int)>& task) {
  if (iterations < 1) return;
  std::vector<unsigned char> done(static_cast<size_t>(iterations), 0);  // each entry written by one thread
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;
  auto runOne = [&](int thread, int i) {
    try {
      task(thread, i);
      done[static_cast<size_t>(i)] = 1;
    } catch (...) {
      failed = true;
      const std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  try {
    pool_->arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<int>(0, iterations, 1), [&](const tbb::blocked_range<int>& range) {
        const int thread = tbb::this_task_arena::current_thread_index();
        for (int i = range.begin(); i != range.end() && !failed; ++i) runOne(thread, i);
      });
    });
  } catch (...) {
    // Only oneTBB's own failures reach here (the tasks' are caught above): no worker thread could be had.
    // Every task it started has finished; this thread does the ones it did not.
    for (int i = 0; i < iterations && !failed; ++i)
      if (!done[static_cast<size_t>(i)]) runOne(0, i);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace stratova::hostsim
