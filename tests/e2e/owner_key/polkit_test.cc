// The owner check against a real polkit daemon (run by polkit.sh, as root and as nobody).
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/polkit_owner_check.h"
#include "platform/owner_action.h"

namespace brenk::platform {
namespace {

TEST(Polkit, KnowsOnlyItsOwnAction) {
  EXPECT_TRUE(PolkitOwnerCheck(kOwnerAction).available());
  EXPECT_FALSE(PolkitOwnerCheck("app.brenk.no-such-action").available());
}

// Root is always authorised; an ordinary user is asked to authenticate, and with no agent to
// ask, the answer is no; an action polkit does not know is refused to everyone. The reason goes
// along (polkit refuses it from ordinary users, and the check asks
// again without it).
TEST(Polkit, AnswersForTheCallingUser) {
  PolkitOwnerCheck check(kOwnerAction);
  const bool root = geteuid() == 0;
  EXPECT_EQ(evaluate_device_owner(check, "open Money — Grüße"), root);
  EXPECT_EQ(evaluate_device_owner(check, ""), root);
  PolkitOwnerCheck unknown("app.brenk.no-such-action");
  EXPECT_FALSE(evaluate_device_owner(unknown, "x"));
}

}  // namespace
}  // namespace brenk::platform
