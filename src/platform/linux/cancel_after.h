// One deadline for a whole operation: a GCancellable that cancels itself once the limit has passed,
// and the time left for each D-Bus call's own reply time-out. GIO calls otherwise wait for D-Bus's
// default reply time-out (25 s), or with no limit at all while connecting, and slow steps add up.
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
  std::chrono::milliseconds limit() const { return limit_; }
  // Whether the limit has passed.
  bool expired() const;
  // The time left, as a D-Bus call's reply time-out: at least 1 ms, so that a call started in time
  // ends by this deadline and never by D-Bus's own.
  int reply_timeout_ms() const;

 private:
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point end_;
  Owned<GCancellable, g_object_unref> cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watchdog_;
};

}  // namespace brenk::platform
