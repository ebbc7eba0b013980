// The keychain on Linux: the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
// Items live in the default collection under a schema of our own, keyed by service and account.
#pragma once

#include "platform/keychain.h"

namespace brenk::platform {

class SecretServiceKeychain : public Keychain {
 public:
  // A call that has not finished within its limit (a Secret Service that does not answer, or an
  // unlock prompt nobody answers) is given up then, not earlier, and fails with a text naming the
  // limit. A service or account holding a NUL names no item: libsecret's attributes end there.
  KeychainStatus copy_matching(const KeychainItemQuery& query, SecretBytes& data,
                               KeychainLimit limit) override;
  KeychainStatus add(const KeychainItemQuery& query, const SecretBytes& data,
                     KeychainLimit limit) override;
  KeychainStatus update(const KeychainItemQuery& query, const SecretBytes& data,
                        KeychainLimit limit) override;
  KeychainStatus remove(const KeychainItemQuery& query, KeychainLimit limit) override;
};

}  // namespace brenk::platform
