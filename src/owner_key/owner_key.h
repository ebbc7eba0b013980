// The owner key: an ECDSA P-256 key pair per e-mail address, kept in the user's keychain, made and
// used only after the device owner has confirmed. Every call reads the keychain afresh; nothing of
// a key is kept between calls.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/secret_bytes.h"
#include "platform/keychain.h"
#include "platform/owner_check.h"

namespace brenk::owner_key {

// Status and delete answer within a few seconds, also when the keychain is silent.
inline constexpr platform::KeychainLimit kQuickKeychainLimit = std::chrono::seconds(5);
// Creation and signing may first have to wait for the user to unlock the keyring.
inline constexpr platform::KeychainLimit kPromptKeychainLimit = std::chrono::seconds(60);

// What the owner-key bodies work with: the keychain, the owner check and its wait, and the
// limit of their keychain calls.
struct OwnerKeyDeps {
  platform::Keychain& keychain;
  platform::OwnerCheck& owner_check;
  std::chrono::steady_clock::duration owner_wait = platform::kOwnerWait;
  platform::KeychainLimit keychain_limit = kPromptKeychainLimit;
};

// A Base64 answer, or the failure text the page sees.
struct KeyAnswer {
  std::optional<std::string> value;
  std::string error;
};

// The failure texts the page relies on; "cancelled" is the owner's refusal.
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kKeyError = "key error";
inline constexpr const char* kSignError = "sign error";
inline constexpr const char* kNoKey = "no key on this Mac";
// An e-mail with a NUL names no key: keychains cut their names there.
inline constexpr const char* kNulInEmail = "the e-mail address holds a NUL character";

// The keychain service of an application: its identifier followed by ".superadmin-key".
std::string service_name(const std::string& identifier);

// The stored bytes for the e-mail, or none (no item, an e-mail with a NUL, or any keychain
// failure, the limit passing included).
std::optional<SecretBytes> read_superadmin_key(platform::Keychain& keychain,
                                               const std::string& identifier,
                                               const std::string& email,
                                               platform::KeychainLimit limit);

// Owner check, then a new key stored for the e-mail (replacing an earlier one): its public key.
// An e-mail with a NUL fails at once, without a prompt.
KeyAnswer create_superadmin_key(const OwnerKeyDeps& deps, const std::string& identifier,
                                const std::string& email, const std::string& reason);

// The stored key found, owner check, then the signature of the challenge's UTF-8 bytes.
KeyAnswer sign_with_superadmin_key(const OwnerKeyDeps& deps, const std::string& identifier,
                                   const std::string& email, const std::string& challenge,
                                   const std::string& reason);

// Whether a readable item is stored for the e-mail.
bool superadmin_key_exists(platform::Keychain& keychain, const std::string& identifier,
                           const std::string& email);

// Whether the keychain deleted an item for the e-mail.
bool delete_superadmin_key(platform::Keychain& keychain, const std::string& identifier,
                           const std::string& email);

}  // namespace brenk::owner_key
