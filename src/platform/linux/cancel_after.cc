/*
 * The constructor fixes the end time and starts a watchdog thread that cancels the cancellable at
 * that time, unless the destructor marks the work done first. The destructor then joins the
 * watchdog.
 */
#include "platform/linux/cancel_after.h"

#include <algorithm>

namespace brenk::platform {

CancelAfter::CancelAfter(std::chrono::milliseconds limit)
    : limit_(limit),
      end_(std::chrono::steady_clock::now() + limit),
      cancellable_(g_cancellable_new()) {
  watchdog_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // `wait_until` returns false only when `end_` passes with `done_` still false, the one case
    // that cancels.
    if (!done_changed_.wait_until(lock, end_, [this] { return done_; }))
      g_cancellable_cancel(cancellable_.get());
  });
}

CancelAfter::~CancelAfter() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
  watchdog_.join();
}

bool CancelAfter::expired() const {
  return g_cancellable_is_cancelled(cancellable_.get()) || std::chrono::steady_clock::now() >= end_;
}

int CancelAfter::reply_timeout_ms() const {
  // `ceil` rounds a partial millisecond up, and the clamp keeps an int that is positive: 0.3 ms
  // left gives 1, and a past deadline also gives 1.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  return static_cast<int>(
      std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, G_MAXINT - 1));
}

}  // namespace brenk::platform
