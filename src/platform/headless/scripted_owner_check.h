// An owner check for tests: each prompt takes the next step of a script and records its reason.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/owner_check.h"

namespace brenk::platform {

class ScriptedOwnerCheck : public OwnerCheck {
 public:
  enum class Step {
    Confirm,            // replies true at once
    Cancel,             // replies false at once
    ConfirmFromThread,  // replies true from another thread, after `begin` returned
    CancelThenConfirm,  // replies twice; only the first counts
    Hold,               // keeps the reply unanswered until `reply_held`
    Drop,               // lets go of the reply without answering
  };

  explicit ScriptedOwnerCheck(std::deque<Step> script = {}, bool can_prompt = true);

  bool available() override;
  void begin(const std::string& reason, OwnerReply reply) override;

  void push(Step step);
  // Forgets the steps no prompt has taken.
  void clear();
  // The reasons of every prompt so far, in order.
  std::vector<std::string> reasons() const;
  // Answers every held reply (a late reply, once their checks have given up).
  void reply_held(bool confirmed);

 private:
  mutable std::mutex mutex_;
  std::deque<Step> script_;
  bool can_prompt_;
  std::vector<std::string> reasons_;
  std::vector<OwnerReply> held_;
};

}  // namespace brenk::platform
