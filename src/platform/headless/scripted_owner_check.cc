/*
 * Answers each owner-check prompt with the next scripted step, refusing once the script runs out,
 * and records every prompt's reason in order. Replies of held steps are kept until `reply_held`
 * answers them all at once.
 */
#include "platform/headless/scripted_owner_check.h"

#include <thread>
#include <utility>

namespace brenk::platform {

ScriptedOwnerCheck::ScriptedOwnerCheck(std::deque<Step> script, bool can_prompt)
    : script_(std::move(script)), can_prompt_(can_prompt) {}

bool ScriptedOwnerCheck::available() { return can_prompt_; }

void ScriptedOwnerCheck::push(Step step) {
  std::lock_guard lock(mutex_);
  script_.push_back(step);
}

void ScriptedOwnerCheck::clear() {
  std::lock_guard lock(mutex_);
  script_.clear();
}

std::vector<std::string> ScriptedOwnerCheck::reasons() const {
  std::lock_guard lock(mutex_);
  return reasons_;
}

void ScriptedOwnerCheck::reply_held(bool confirmed) {
  std::vector<OwnerReply> held;
  {
    std::lock_guard lock(mutex_);
    // Takes the held replies out under the lock but calls them after it is released, so a reply
    // that prompts again can take the mutex.
    held.swap(held_);
  }
  for (const auto& reply : held) reply(confirmed);
}

void ScriptedOwnerCheck::begin(const std::string& reason, OwnerReply reply) {
  Step step = Step::Cancel;  // an unscripted prompt is refused
  {
    std::lock_guard lock(mutex_);
    reasons_.push_back(reason);
    if (!script_.empty()) {
      step = script_.front();
      script_.pop_front();
    }
    // Stored while still locked, so a concurrent `reply_held` either takes this reply or leaves it
    // for the next call.
    if (step == Step::Hold) {
      held_.push_back(std::move(reply));
      return;
    }
  }
  // The remaining steps reply outside the lock, for the same reason as in `reply_held`.
  switch (step) {
    case Step::Confirm:
      reply(true);
      break;
    case Step::Cancel:
      reply(false);
      break;
    case Step::ConfirmFromThread:
      // The thread owns its own copy of `reply`, which stays valid after `begin` returns.
      std::thread([reply] { reply(true); }).detach();
      break;
    case Step::CancelThenConfirm:
      reply(false);
      reply(true);
      break;
    case Step::Hold:
    case Step::Drop:
      break;
  }
}

}  // namespace brenk::platform
