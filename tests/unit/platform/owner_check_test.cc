#include "platform/owner_check.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/headless/scripted_owner_check.h"

namespace brenk::platform {
namespace {

using namespace std::chrono_literals;
using Step = ScriptedOwnerCheck::Step;

TEST(OwnerCheck, OnlyAConfirmationThatArrivesCountsAndOnlyTheFirstReply) {
  // Every step but Hold answers (or gives up its reply) at once, so the full wait never runs out.
  const struct {
    Step step;
    bool confirmed;
  } cases[] = {
      {Step::Confirm, true}, {Step::ConfirmFromThread, true},
      {Step::Cancel, false}, {Step::CancelThenConfirm, false},
      {Step::Drop, false},
  };
  for (const auto& c : cases) {
    ScriptedOwnerCheck check({c.step});
    EXPECT_EQ(evaluate_device_owner(check, "open Money"), c.confirmed) << int(c.step);
  }
}

TEST(OwnerCheck, SilenceEndsTheWaitAndALateReplyChangesNothing) {
  ScriptedOwnerCheck check({Step::Hold, Step::Confirm});
  EXPECT_FALSE(evaluate_device_owner(check, "sign in to Dudez Ovida", 20ms));
  check.reply_held(true);  // after the check gave up: dropped
  // The next check prompts anew and answers for itself.
  EXPECT_TRUE(evaluate_device_owner(check, "sign in to Dudez Ovida", 20ms));
  EXPECT_EQ(check.reasons().size(), 2u);
}

TEST(OwnerCheck, ChecksAtOnceAnswerForThemselvesAndReasonsArriveUnchanged) {
  const std::string reason = "turn on Touch ID for Dudez Ovida — Größe 🔑";
  ScriptedOwnerCheck check({Step::Hold, Step::Confirm});
  auto waiting =
      std::async(std::launch::async, [&] { return evaluate_device_owner(check, reason); });
  while (check.reasons().empty()) std::this_thread::yield();
  EXPECT_TRUE(evaluate_device_owner(check, "open Money"));
  check.reply_held(false);
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(check.reasons(), (std::vector<std::string>{reason, "open Money"}));
}

}  // namespace
}  // namespace brenk::platform
