#include "host/main_queue.h"

namespace brenk::host {

void MainQueue::post(std::function<void()> fn) {
  // Signalled under the lock: a waiter that sees the job may destroy the queue right after.
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(fn));
  ready_.notify_one();
}

std::size_t MainQueue::run_pending() {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return count;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    ++count;
  }
}

bool MainQueue::wait_and_run(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !jobs_.empty(); })) return false;
  }
  run_pending();
  return true;
}

}  // namespace brenk::host
