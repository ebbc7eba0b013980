// The owner check on Linux: polkit, asked over the system bus for an interactive authorisation of
// our own action, which needs the user's own password (auth_self). The desktop's authentication
// agent shows its standard dialog: with the reason text where polkit accepts it from the caller
// (root, or an owner the policy names), else with the action's own message.
#pragma once

#include <string>

#include "platform/owner_check.h"

namespace brenk::platform {

class PolkitOwnerCheck : public OwnerCheck {
 public:
  explicit PolkitOwnerCheck(std::string action_id);

  // Whether the polkit authority answers on the system bus within a few seconds and knows the
  // action. Blocks its thread until then.
  bool available() override;
  // Each check uses its own bus connection and a thread of its own that waits for polkit.
  void begin(const std::string& reason, OwnerReply reply) override;

 private:
  std::string action_id_;
};

}  // namespace brenk::platform
