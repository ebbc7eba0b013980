/*
 * Thread pools that start a thread only when queued jobs outnumber idle threads, up to the cap,
 * and a process-wide runtime holding two of them.
 */
#include "common/runtime.h"

#include <algorithm>

namespace brenk {

ThreadPool::ThreadPool(std::size_t max_threads)
    : max_threads_(std::max<std::size_t>(1, max_threads)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Example: with two idle threads, a third queued job starts a new thread while under the cap.
    if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { work(); });
    }
  }
  ready_.notify_one();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Queued jobs still run after stopping; a worker exits only once the queue is empty.
    if (jobs_.empty()) return;  // stopping
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

Runtime& Runtime::get() {
  // Leaked on purpose: detached tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() : workers_(std::max(2u, std::thread::hardware_concurrency())), blocking_(512) {}

}  // namespace brenk
