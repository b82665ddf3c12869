// The simulated host's render threads, on which its generic iteration service runs the module's tasks.
#pragma once

#include <functional>
#include <memory>

namespace stratova::hostsim {

class RenderThreads {
 public:
  // count < 1: one per CPU the process may run on (usableCpuCount). The threads are started here; those that cannot be started (a process or
  // address-space limit) are done without. startableThreads >= 0 lets no more than that many start, as
  // such a limit would (a test switch).
  explicit RenderThreads(int count, int startableThreads = -1);
  ~RenderThreads();
  RenderThreads(const RenderThreads&) = delete;
  RenderThreads& operator=(const RenderThreads&) = delete;

  // The threads that serve runs, the calling thread included: at most the count asked for.
  int count() const { return count_; }
  // Calls task(thread, i) for every i in [0, iterations), spread over the threads; returns when all are done.
  // Several threads may call it at once. The first exception a task throws is rethrown here.
  void run(int iterations, const std::function<void(int thread, int i)>& task);

 private:
  struct Pool;
  int count_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace stratova::hostsim
