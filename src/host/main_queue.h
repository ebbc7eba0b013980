// A queue of work for the main thread, fed from any thread. The headless backend runs its event
// loop on it; tests pump it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace brenk::host {

class MainQueue {
 public:
  void post(std::function<void()> fn);
  // Runs what is queued now (and what that queues). Returns the number of jobs run.
  std::size_t run_pending();
  // Waits up to `timeout` for work, then runs it. Returns false when nothing came.
  bool wait_and_run(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace brenk::host
