// Threads that run a frame's tasks beside the calling thread: the page's renderer gives the frame pipeline
// these where the browser allows threads (one thread otherwise).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace stratova::web {

class TaskPool {
 public:
  // `threads` in all, the calling thread included: threads - 1 are started.
  explicit TaskPool(int threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  // Runs task(0) ... task(count - 1) on the pool and the calling thread and returns when all have ended;
  // the first exception a task threw is thrown again here, after the others have ended.
  void run(int32_t count, const std::function<void(int32_t)>& task);

 private:
  void work();
  void takeTasks();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int32_t)>* task_ = nullptr;
  int32_t count_ = 0, next_ = 0, finished_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace stratova::web
