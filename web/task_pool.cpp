/*
 * Runs one batch of indexed tasks at a time on worker threads plus the calling thread. run
 * publishes the task and its counters under the mutex and bumps a generation counter. Workers
 * woken by the new generation, along with the caller, each claim the next index in takeTasks until
 * none is left. run then waits until every claimed task has finished.
 */
#include "web/task_pool.h"

namespace stratova::web {

TaskPool::TaskPool(int threads) {
  // The count starts at 1 because the caller is the first thread. A value of 1 or less starts no
  // workers, and run does all the work itself.
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TaskPool::run(int32_t count, const std::function<void(int32_t)>& task) {
  {
    const std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    error_ = nullptr;
    // Workers compare this with the generation they last saw, so a batch is still taken if its
    // notify came before they waited.
    ++generation_;
  }
  wake_.notify_all();
  takeTasks();
  std::unique_lock lock(mutex_);
  // This waits for finished tasks rather than claimed ones, so the task outlives every call to it.
  // With a count of 0 it returns at once.
  done_.wait(lock, [this] { return finished_ == count_; });
  task_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

// Takes tasks until none is left.
void TaskPool::takeTasks() {
  std::unique_lock lock(mutex_);
  while (task_ != nullptr && next_ < count_) {
    const int32_t i = next_++;
    const std::function<void(int32_t)>& task = *task_;
    // The lock is released while the task runs so other threads can claim indices.
    lock.unlock();
    std::exception_ptr error;
    try {
      task(i);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    // Only the first error is kept.
    if (error && !error_) error_ = error;
    if (++finished_ == count_) done_.notify_all();
  }
}

void TaskPool::work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    takeTasks();
  }
}

}  // namespace stratova::web
