// Bytes of answers held for the page, counted together against one bound: those that answer
// tickets hold, and the part of each streamed answer that has arrived but is not read yet.
// Any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace brenk::host {

// The process's bound on held answers.
inline constexpr std::size_t kHeldAnswerBytes = 256u * 1024 * 1024;

class HeldBytes {
 public:
  explicit HeldBytes(std::size_t max) : max_(max) {}
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  // Adds `n` when the held bytes then stay within the bound; false, with nothing added, otherwise.
  bool try_add(std::size_t n);
  // Adds `n` whatever the bound: bytes already taken in, which must be kept.
  void add(std::size_t n);
  // Lets go of `n`; once there is room again, runs the hooks waiting for it (on this thread).
  void remove(std::size_t n);
  // Whether the bound is reached.
  bool full() const;
  std::size_t held() const;
  // While the bound is reached, keeps `hook` to run once when there is room again, and answers
  // true; answers false (the hook not kept) when there is room now.
  bool wait_for_room(std::function<void()> hook);

 private:
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  const std::size_t max_;
  std::vector<std::function<void()>> waiting_;
};

// The process-wide count, bounded by kHeldAnswerBytes.
HeldBytes& held_answer_bytes();

}  // namespace brenk::host
