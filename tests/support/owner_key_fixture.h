// The owner-key bodies called with a scripted owner check over a keychain of the test's choice;
// failures come back as "error: " and their text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "owner_key/owner_key.h"
#include "platform/headless/scripted_owner_check.h"

namespace brenk::test {

template <class KeychainType>
struct OwnerKeyFixture : ::testing::Test {
  using Step = platform::ScriptedOwnerCheck::Step;
  static constexpr const char* kId = "app.brenk.test";

  KeychainType keychain;
  platform::ScriptedOwnerCheck owner;
  owner_key::OwnerKeyDeps deps{keychain, owner};

  std::string create(const std::string& email, Step step = Step::Confirm) {
    owner.push(step);
    auto answer =
        owner_key::create_superadmin_key(deps, kId, email, "turn on Touch ID for Dudez Ovida");
    owner.clear();
    return answer.value ? *answer.value : "error: " + answer.error;
  }
  std::string sign(const std::string& email, const std::string& challenge,
                   Step step = Step::Confirm) {
    owner.push(step);
    auto answer =
        owner_key::sign_with_superadmin_key(deps, kId, email, challenge, "sign in to Dudez Ovida");
    owner.clear();  // a signature without a key never takes its step
    return answer.value ? *answer.value : "error: " + answer.error;
  }
};

}  // namespace brenk::test
