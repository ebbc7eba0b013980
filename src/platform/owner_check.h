// The device-owner check: the system's own prompt asks the person at the computer to prove they
// are its user, and the answer comes back at most once. Backends only start a prompt and report;
// the wait, its limit and the one-answer rule live here, the same for every backend.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace brenk::platform {

// The longest one check waits for the system's reply.
inline constexpr std::chrono::seconds kOwnerWait{180};

namespace detail {
struct Handover;
struct ReplySlot;
}  // namespace detail

// What a backend calls with the system's answer. Copies share one slot: the first call sends,
// every later call (from any thread) and a call after the waiting side has given up is dropped.
// When the last copy goes away without a call, the waiting side learns at once that no answer
// will come.
class OwnerReply {
 public:
  explicit OwnerReply(std::shared_ptr<detail::Handover> handover);
  void operator()(bool confirmed) const;

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

class OwnerCheck {
 public:
  virtual ~OwnerCheck() = default;
  // Whether this system can show the owner prompt at all. Never shows one; may wait a few
  // seconds for the system, so never call it on the main thread.
  virtual bool available() = 0;
  // Starts one prompt with the reason text, exactly as given, and returns at once. The backend
  // answers through `reply` later, from any thread: true only when the owner confirmed.
  virtual void begin(const std::string& reason, OwnerReply reply) = 0;
};

// One owner check: starts the prompt and blocks the calling thread until the reply, the end of
// the reply's last copy, or `wait` on the monotonic clock. True only for a confirmation that
// arrived in time. Never call it on the main thread.
bool evaluate_device_owner(OwnerCheck& check, const std::string& reason,
                           std::chrono::steady_clock::duration wait = kOwnerWait);

}  // namespace brenk::platform
