/*
 * Keeps one byte count under a mutex against a fixed bound. `try_add` respects the bound while
 * `add` ignores it. `remove` gives bytes back and runs the hooks that `wait_for_room` parked while
 * the count was full.
 */
#include "host/held_bytes.h"

#include <utility>

namespace brenk::host {

bool HeldBytes::try_add(std::size_t n) {
  std::lock_guard lock(mutex_);
  // `add` can push `held_` past `max_`, so that case is tested first and `max_ - held_` never
  // wraps. With max 100 and held 90, adding 20 fails because 20 > 10.
  if (held_ > max_ || n > max_ - held_) return false;
  held_ += n;
  return true;
}

void HeldBytes::add(std::size_t n) {
  std::lock_guard lock(mutex_);
  held_ += n;
}

void HeldBytes::remove(std::size_t n) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    // Clamps at zero, so removing more than is held leaves 0 rather than wrapping.
    held_ -= std::min(n, held_);
    // The hooks are taken out under the lock and run after it is released, so a hook may call back
    // into this object without deadlocking on the non-recursive mutex.
    if (held_ < max_) ready.swap(waiting_);
  }
  for (auto& hook : ready) hook();
}

bool HeldBytes::full() const {
  std::lock_guard lock(mutex_);
  return held_ >= max_;
}

std::size_t HeldBytes::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool HeldBytes::wait_for_room(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  if (held_ < max_) return false;
  waiting_.push_back(std::move(hook));
  return true;
}

HeldBytes& held_answer_bytes() {
  // Never destroyed: streams of detached tasks may still count while the process exits.
  static HeldBytes* held = new HeldBytes(kHeldAnswerBytes);
  return *held;
}

}  // namespace brenk::host
