// The keychain on Linux: the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
// Items live in the default collection under a schema of our own, keyed by service and account.
#pragma once

#include <chrono>

#include "platform/keychain.h"

namespace brenk::platform {

class SecretServiceKeychain : public Keychain {
 public:
  // A call that has not finished after `limit` (a Secret Service that does not answer) is given
  // up and fails; an unlock prompt of the keyring counts towards it.
  explicit SecretServiceKeychain(std::chrono::milliseconds limit = std::chrono::seconds(60));

  KeychainStatus copy_matching(const KeychainItemQuery& query, SecretBytes& data) override;
  KeychainStatus add(const KeychainItemQuery& query, const SecretBytes& data) override;
  KeychainStatus update(const KeychainItemQuery& query, const SecretBytes& data) override;
  KeychainStatus remove(const KeychainItemQuery& query) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace brenk::platform
