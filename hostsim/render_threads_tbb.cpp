// Render threads on oneTBB: an arena of the chosen size.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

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
  pool_->arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<int>(0, iterations, 1), [&](const tbb::blocked_range<int>& range) {
      const int thread = tbb::this_task_arena::current_thread_index();
      for (int i = range.begin(); i != range.end(); ++i) task(thread, i);
    });
  });
}

}  // namespace stratova::hostsim
