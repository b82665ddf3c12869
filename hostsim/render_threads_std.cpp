// Render threads on the standard library: the pool starts its threads once, when it is made, and every
// thread it could start serves every run until the pool is destroyed. A thread that cannot be started
// (a process or address-space limit) leaves the pool smaller, never broken: no thread is started later,
// so no run can fail for want of one. Several callers may run at once (frames rendered side by side);
// the pool's threads help with whichever run has iterations left, and each caller works on its own run
// too, so a pool without threads still does every iteration. A task that throws stops its run, and the
// first exception is rethrown on the calling thread once every thread has left that run.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "hostsim/render_threads.h"
#include "hostsim/usable_cpus.h"

namespace stratova::hostsim {

namespace {

struct Run {
  const std::function<void(int, int)>* task;
  int iterations;
  std::atomic<int> next{0};
  int helpers = 0;  // pool threads working on the run, under the pool's mutex
  std::exception_ptr error;
  std::mutex errorMutex;

  // Takes iterations until none are left; a task that throws ends the run for every thread.
  void work(int thread) {
    try {
      for (int i = next++; i < iterations; i = next++) (*task)(thread, i);
    } catch (...) {
      next = iterations;
      const std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  }
};

}  // namespace

struct RenderThreads::Pool {
  std::mutex mutex;
  std::condition_variable wake;  // a run was added, or the pool is stopping
  std::condition_variable left;  // a pool thread left a run
  std::deque<Run*> runs;         // runs with iterations left to take
  bool stopping = false;
  std::vector<std::thread> threads;

  // Stops and joins every thread started, on every path out, so that no running thread is destroyed.
  ~Pool() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  void serve(int thread) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !runs.empty(); });
      if (stopping) return;
      Run& run = *runs.front();
      ++run.helpers;
      lock.unlock();
      run.work(thread);
      lock.lock();
      if (!runs.empty() && runs.front() == &run) runs.pop_front();
      --run.helpers;
      left.notify_all();
    }
  }
};

RenderThreads::RenderThreads(int count, int startableThreads) : pool_(std::make_unique<Pool>()) {
  const int wanted = count > 0 ? count : usableCpuCount();
  pool_->threads.reserve(static_cast<size_t>(wanted - 1));
  for (int t = 1; t < wanted; ++t) {
    try {
      if (startableThreads >= 0 && t > startableThreads)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      pool_->threads.emplace_back([pool = pool_.get(), t] { pool->serve(t); });
    } catch (const std::exception&) {  // std::system_error, or no memory for one more thread
      break;                           // the threads started share the work
    }
  }
  count_ = 1 + static_cast<int>(pool_->threads.size());
}

RenderThreads::~RenderThreads() = default;

void RenderThreads::run(int iterations, const std::function<void(int, int)>& task) {
  if (iterations < 1) return;
  Run run;
  run.task = &task;
  run.iterations = iterations;
  if (!pool_->threads.empty() && iterations > 1) {
    bool queued = false;
    try {
      const std::lock_guard<std::mutex> lock(pool_->mutex);
      pool_->runs.push_back(&run);
      queued = true;
    } catch (const std::bad_alloc&) {  // no room in the queue: this thread does the run alone
    }
    if (queued) pool_->wake.notify_all();
  }
  run.work(0);
  // Every iteration is taken: the run leaves the queue, and the caller waits for the helpers still in it.
  std::unique_lock<std::mutex> lock(pool_->mutex);
  for (auto queued = pool_->runs.begin(); queued != pool_->runs.end(); ++queued)
    if (*queued == &run) {
      pool_->runs.erase(queued);
      break;
    }
  pool_->left.wait(lock, [&] { return run.helpers == 0; });
  lock.unlock();
  if (run.error) std::rethrow_exception(run.error);
}

}  // namespace stratova::hostsim
