// Render threads on the standard library (the Windows build, and the ThreadSanitizer build, where an
// uninstrumented oneTBB would only report false races): threads started for each run, taking iterations
// from a shared counter. A thread that cannot be started leaves its share to the others; a task that
// throws stops the run, and the first exception is rethrown on the calling thread once every thread has
// finished, so neither ends the process.
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "hostsim/render_threads.h"

namespace stratova::hostsim {

struct RenderThreads::Pool {};

RenderThreads::RenderThreads(int count) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  count_ = count > 0 ? count : (cores > 0 ? cores : 1);
}

RenderThreads::~RenderThreads() = default;

void RenderThreads::run(int iterations, const std::function<void(int, int)>& task) {
  std::atomic<int> next{0};
  std::mutex errorMutex;
  std::exception_ptr error;
  auto work = [&](int thread) {
    try {
      for (int i = next++; i < iterations; i = next++) task(thread, i);
    } catch (...) {
      next = iterations;  // the others stop at their next iteration
      const std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < count_ && t < iterations; ++t) {
    try {
      helpers.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the work
    }
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace stratova::hostsim
