// A keychain held in memory for tests, which can also be made to refuse every call.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/keychain.h"

namespace brenk::platform {

class MemoryKeychain : public Keychain {
 public:
  KeychainStatus copy_matching(const KeychainItemQuery& query, SecretBytes& data,
                               KeychainLimit limit) override;
  KeychainStatus add(const KeychainItemQuery& query, const SecretBytes& data,
                     KeychainLimit limit) override;
  KeychainStatus update(const KeychainItemQuery& query, const SecretBytes& data,
                        KeychainLimit limit) override;
  KeychainStatus remove(const KeychainItemQuery& query, KeychainLimit limit) override;

  // While held, every call waits until `release`, or fails once its limit passes, as a keychain
  // that does not answer.
  void hold();
  void release();
  // How many calls are waiting in a hold now.
  int waiting() const;

  // Every later call answers this status (a locked or absent keychain); none to stop.
  void refuse_with(std::optional<KeychainStatus> status);
  // Makes storing (add and update) answer this status, as a keychain that refuses to store.
  void refuse_store_with(std::optional<KeychainStatus> status);
  // Puts bytes under a service and account directly, as another program could.
  void put(const KeychainItemQuery& query, SecretBytes data);
  std::optional<SecretBytes> item(const KeychainItemQuery& query) const;
  std::size_t size() const;
  // How many calls reached this keychain.
  int calls() const;

 private:
  using Key = std::pair<std::string, std::string>;
  std::optional<KeychainStatus> enter(std::unique_lock<std::mutex>& lock, bool storing,
                                      KeychainLimit limit);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int waiting_ = 0;
  std::map<Key, SecretBytes> items_;
  std::optional<KeychainStatus> refuse_;
  std::optional<KeychainStatus> refuse_store_;
  int calls_ = 0;
};

}  // namespace brenk::platform
