// A GCancellable that cancels itself once a limit has passed: GIO and libsecret calls otherwise
// wait for D-Bus's own reply time-out (25 s), or with no limit at all while connecting.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/owned.h"

namespace brenk::platform {

class CancelAfter {
 public:
  explicit CancelAfter(std::chrono::milliseconds limit);
  ~CancelAfter();
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;

  GCancellable* get() const { return cancellable_.get(); }
  // Whether the limit passed before the work under it finished.
  bool expired() const { return g_cancellable_is_cancelled(cancellable_.get()); }

 private:
  Owned<GCancellable, g_object_unref> cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watchdog_;
};

}  // namespace brenk::platform
