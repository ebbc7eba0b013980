// The user's keychain: generic-password items addressed by a service name and an account, with
// the four calls the owner key relies on. Statuses follow the keychain's numeric convention (0 is
// success) so that callers can tell "already there" and "not there" apart from real failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/secret_bytes.h"

namespace brenk::platform {

inline constexpr std::int32_t kKeychainOk = 0;
inline constexpr std::int32_t kKeychainFailed = -25293;
inline constexpr std::int32_t kKeychainDuplicateItem = -25299;
inline constexpr std::int32_t kKeychainItemNotFound = -25300;
inline constexpr std::int32_t kKeychainNotAvailable = -25291;

// How long one call may wait for the keychain, an unlock prompt of its own included, before it
// gives up and fails.
using KeychainLimit = std::chrono::milliseconds;

// One item: exactly these two attributes name it.
struct KeychainItemQuery {
  std::string service;
  std::string account;
};

struct KeychainStatus {
  std::int32_t code = kKeychainFailed;
  std::string message;  // the keychain's own description, when it gave one
  bool ok() const { return code == kKeychainOk; }
};

// Every call may block its thread until its limit: never call one on the main thread.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's secret; fills `data` only on success.
  virtual KeychainStatus copy_matching(const KeychainItemQuery& query, SecretBytes& data,
                                       KeychainLimit limit) = 0;
  // Stores a new item; kKeychainDuplicateItem when one with that service and account exists.
  virtual KeychainStatus add(const KeychainItemQuery& query, const SecretBytes& data,
                             KeychainLimit limit) = 0;
  // Replaces the secret of the existing item; kKeychainItemNotFound when there is none.
  virtual KeychainStatus update(const KeychainItemQuery& query, const SecretBytes& data,
                                KeychainLimit limit) = 0;
  virtual KeychainStatus remove(const KeychainItemQuery& query, KeychainLimit limit) = 0;
};

// The text a failed status is reported with: the keychain's description, else "error code "
// and the code as a signed decimal number.
std::string status_text(const KeychainStatus& status);

}  // namespace brenk::platform
