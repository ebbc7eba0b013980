#include "platform/owner_check.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace brenk::platform {

namespace detail {

struct Handover {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<bool> value;
  bool closed = false;

  void finish(std::optional<bool> v) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      value = v;
      closed = true;
    }
    changed.notify_all();
  }
};

// The sending end: sends once; closing it unused tells the waiting side that nothing will come.
struct ReplySlot {
  std::mutex mutex;
  std::shared_ptr<Handover> sender;

  ~ReplySlot() {
    if (sender) sender->finish(std::nullopt);
  }
};

}  // namespace detail

OwnerReply::OwnerReply(std::shared_ptr<detail::Handover> handover)
    : slot_(std::make_shared<detail::ReplySlot>()) {
  slot_->sender = std::move(handover);
}

void OwnerReply::operator()(bool confirmed) const {
  std::shared_ptr<detail::Handover> sender;
  {
    std::lock_guard lock(slot_->mutex);
    sender = std::move(slot_->sender);
  }
  if (sender) sender->finish(confirmed);
}

bool evaluate_device_owner(OwnerCheck& check, const std::string& reason,
                           std::chrono::steady_clock::duration wait) {
  auto handover = std::make_shared<detail::Handover>();
  check.begin(reason, OwnerReply(handover));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(handover->mutex);
  handover->changed.wait_until(lock, deadline, [&] { return handover->closed; });
  bool confirmed = handover->value.value_or(false);
  // A reply after this point finds the hand-over closed and is dropped.
  handover->closed = true;
  return confirmed;
}

}  // namespace brenk::platform
