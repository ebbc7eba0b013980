#include "platform/linux/cancel_after.h"

namespace brenk::platform {

CancelAfter::CancelAfter(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
  watchdog_ = std::thread([this, limit] {
    std::unique_lock lock(mutex_);
    if (!done_changed_.wait_for(lock, limit, [this] { return done_; }))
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

}  // namespace brenk::platform
