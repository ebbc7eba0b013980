/*
 * Carries out the owner-key operations against a keychain. Each one builds the item query from the
 * application identifier and the normalised e-mail, then reads, adds, replaces or removes the
 * stored document. Creation and signing gate the key on the owner check and use the deps' keychain
 * limit; status and delete skip the check and use the quick limit. Results come back as a
 * KeyAnswer holding Base64 text or one of the fixed failure texts.
 */
#include "owner_key/owner_key.h"

#include <algorithm>
#include <chrono>

#include "owner_key/email.h"
#include "owner_key/key_pair.h"

namespace brenk::owner_key {

namespace {

std::optional<platform::KeychainItemQuery> item_query(const std::string& identifier,
                                                      const std::string& email) {
  std::string account = normalise_email(email);
  // Checked on the normalised text, the same text that becomes the account name.
  if (account.find('\0') != std::string::npos) return std::nullopt;
  return platform::KeychainItemQuery{service_name(identifier), std::move(account)};
}

KeyAnswer failed(std::string text) { return KeyAnswer{std::nullopt, std::move(text)}; }

}  // namespace

std::string service_name(const std::string& identifier) { return identifier + ".superadmin-key"; }

std::optional<SecretBytes> read_superadmin_key(platform::Keychain& keychain,
                                               const std::string& identifier,
                                               const std::string& email,
                                               platform::KeychainLimit limit) {
  auto query = item_query(identifier, email);
  if (!query) return std::nullopt;
  SecretBytes data;
  if (!keychain.copy_matching(*query, data, limit).ok()) return std::nullopt;
  return data;
}

KeyAnswer create_superadmin_key(const OwnerKeyDeps& deps, const std::string& identifier,
                                const std::string& email, const std::string& reason) {
  auto query = item_query(identifier, email);
  // The NUL check comes before the owner check, so such an address never prompts.
  if (!query) return failed(kNulInEmail);
  if (!platform::evaluate_device_owner(deps.owner_check, reason, deps.owner_wait))
    return failed(kCancelled);
  auto document = make_document();
  if (!document) return failed(kKeyError);
  // Loading the fresh document checks it as stored documents are checked, and gives the public key
  // to return.
  auto pair = KeyPair::load(*document);
  if (!pair) return failed(kKeyError);
  auto info = pair->public_key_info();

  // Adding and then replacing share one limit.
  const auto started = std::chrono::steady_clock::now();
  auto status = deps.keychain.add(*query, *document, deps.keychain_limit);
  // An existing item is replaced within what is left of the limit: with 60 s allowed and 2 s spent
  // on the add, the update gets 58 s. An overrun is clamped to zero.
  if (status.code == platform::kKeychainDuplicateItem) {
    auto spent = std::chrono::duration_cast<platform::KeychainLimit>(
        std::chrono::steady_clock::now() - started);
    status = deps.keychain.update(*query, *document,
                                  std::max(deps.keychain_limit - spent, platform::KeychainLimit{}));
  }
  if (!status.ok()) return failed(platform::status_text(status));
  return KeyAnswer{base64(info), {}};
}

KeyAnswer sign_with_superadmin_key(const OwnerKeyDeps& deps, const std::string& identifier,
                                   const std::string& email, const std::string& challenge,
                                   const std::string& reason) {
  // The key is read before the owner check, so an address with no readable key fails with kNoKey
  // without a prompt.
  auto document = read_superadmin_key(deps.keychain, identifier, email, deps.keychain_limit);
  if (!document) return failed(kNoKey);
  if (!platform::evaluate_device_owner(deps.owner_check, reason, deps.owner_wait))
    return failed(kCancelled);
  auto pair = KeyPair::load(*document);
  if (!pair) return failed(kKeyError);
  auto signature = pair->sign(challenge);
  if (!signature) return failed(kSignError);
  return KeyAnswer{base64(*signature), {}};
}

bool superadmin_key_exists(platform::Keychain& keychain, const std::string& identifier,
                           const std::string& email) {
  // Any item read back counts, even bytes that load would not accept.
  return read_superadmin_key(keychain, identifier, email, kQuickKeychainLimit).has_value();
}

bool delete_superadmin_key(platform::Keychain& keychain, const std::string& identifier,
                           const std::string& email) {
  auto query = item_query(identifier, email);
  return query && keychain.remove(*query, kQuickKeychainLimit).ok();
}

}  // namespace brenk::owner_key
