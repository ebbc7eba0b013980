// The asynchronous runtime: a pool of worker threads for command tasks and a separate pool
// for blocking work (waits for the user, the browser or timers). Created on first use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brenk {

class ThreadPool {
 public:
  // Threads are started lazily, up to `max_threads`; idle threads are reused.
  explicit ThreadPool(std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

 private:
  void work();

  std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Runtime {
 public:
  // The process-wide runtime, created on first use and never destroyed.
  static Runtime& get();

  // Runs a command task or background task on a worker thread.
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  // Runs work that blocks (a prompt, a socket wait, a sleep) on the blocking pool.
  void spawn_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

 private:
  Runtime();
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace brenk
