// Render threads where oneTBB is not available (the Windows build): threads started for each run, taking
// iterations from a shared counter.
#include <atomic>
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
  auto work = [&](int thread) {
    for (int i = next++; i < iterations; i = next++) task(thread, i);
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < count_ && t < iterations; ++t) helpers.emplace_back(work, t);
  work(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace stratova::hostsim
