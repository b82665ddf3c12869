// Render threads on oneTBB: an arena of the chosen size whose threads take iterations from a shared counter.
// A task that throws stops the run, and the first exception is rethrown on the calling thread; when oneTBB
// cannot start its worker threads (it throws then), the calling thread does what is left. Neither ends
// the process.
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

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
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;
  auto work = [&](int thread) {
    for (int i = next++; i < iterations && !failed; i = next++) {
      try {
        task(thread, i);
      } catch (...) {
        failed = true;
        const std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
      }
    }
  };
  try {
    pool_->arena.execute([&] {
      tbb::parallel_for(0, std::min(count_, std::max(iterations, 1)),
                        [&](int) { work(tbb::this_task_arena::current_thread_index()); });
    });
  } catch (...) {
    // Only oneTBB's own failures reach here (the tasks' are caught above): no worker thread could be had.
    work(0);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace stratova::hostsim
