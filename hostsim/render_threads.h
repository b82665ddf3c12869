// The simulated host's render threads, on which its generic iteration service runs the module's tasks.
#pragma once

#include <functional>
#include <memory>

namespace stratova::hostsim {

class RenderThreads {
 public:
  explicit RenderThreads(int count);  // count < 1: one per core
  ~RenderThreads();
  RenderThreads(const RenderThreads&) = delete;
  RenderThreads& operator=(const RenderThreads&) = delete;

  int count() const { return count_; }
  // Calls task(thread, i) for every i in [0, iterations), spread over the threads; returns when all are done.
  void run(int iterations, const std::function<void(int thread, int i)>& task);

 private:
  struct Pool;
  int count_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace stratova::hostsim
