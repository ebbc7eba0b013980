#include "owner_key/owner_key.h"

#include "owner_key/email.h"
#include "owner_key/key_pair.h"

namespace brenk::owner_key {

namespace {

platform::KeychainItemQuery item_query(const std::string& identifier, const std::string& email) {
  return {service_name(identifier), normalise_email(email)};
}

KeyAnswer failed(std::string text) { return KeyAnswer{std::nullopt, std::move(text)}; }

}  // namespace

std::string service_name(const std::string& identifier) { return identifier + ".superadmin-key"; }

std::optional<SecretBytes> read_superadmin_key(platform::Keychain& keychain,
                                               const std::string& identifier,
                                               const std::string& email) {
  SecretBytes data;
  if (!keychain.copy_matching(item_query(identifier, email), data).ok()) return std::nullopt;
  return data;
}

KeyAnswer create_superadmin_key(const OwnerKeyDeps& deps, const std::string& identifier,
                                const std::string& email, const std::string& reason) {
  if (!platform::evaluate_device_owner(deps.owner_check, reason, deps.owner_wait))
    return failed(kCancelled);
  auto document = make_document();
  if (!document) return failed(kKeyError);
  auto pair = KeyPair::load(*document);
  if (!pair) return failed(kKeyError);
  auto info = pair->public_key_info();

  auto query = item_query(identifier, email);
  auto status = deps.keychain.add(query, *document);
  if (status.code == platform::kKeychainDuplicateItem)
    status = deps.keychain.update(query, *document);
  if (!status.ok()) return failed(platform::status_text(status));
  return KeyAnswer{base64(info), {}};
}

KeyAnswer sign_with_superadmin_key(const OwnerKeyDeps& deps, const std::string& identifier,
                                   const std::string& email, const std::string& challenge,
                                   const std::string& reason) {
  auto document = read_superadmin_key(deps.keychain, identifier, email);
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
  return read_superadmin_key(keychain, identifier, email).has_value();
}

bool delete_superadmin_key(platform::Keychain& keychain, const std::string& identifier,
                           const std::string& email) {
  return keychain.remove(item_query(identifier, email)).ok();
}

}  // namespace brenk::owner_key
