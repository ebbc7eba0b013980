#include "platform/linux/secret_service_keychain.h"

#include <libsecret/secret.h>
#include <string.h>

#include <optional>
#include <string_view>

#include "common/owned.h"
#include "platform/linux/cancel_after.h"

namespace brenk::platform {

namespace {

const SecretSchema kOwnerKeySchema = {"brenk.desktop.OwnerKey",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};

// Values hold the owner key: wiped before they go back to libsecret.
void wipe_and_unref(SecretValue* v) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(v, &length);
  if (bytes) ::explicit_bzero(const_cast<gchar*>(bytes), length);
  secret_value_unref(v);
}
using Attributes = Owned<GHashTable, g_hash_table_unref>;
using Value = Owned<SecretValue, wipe_and_unref>;

Attributes attributes(const KeychainItemQuery& query) {
  return Attributes(secret_attributes_build(&kOwnerKeySchema, "service", query.service.c_str(),
                                            "account", query.account.c_str(), nullptr));
}

KeychainStatus failure(GError* error) {
  Owned<GError, g_error_free> owned(error);
  KeychainStatus status{kKeychainFailed, {}};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    status.message = "the Secret Service did not answer in time";
  else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
    status.message = "the keyring is locked";
  else if (error && error->message)
    status.message = error->message;
  return status;
}

// The item's value, none when there is no such item, or the failure.
struct Lookup {
  Value value;
  std::optional<KeychainStatus> failed;
};

Lookup lookup(const KeychainItemQuery& query, const CancelAfter& cancel) {
  GError* error = nullptr;
  Value value(secret_password_lookupv_binary_sync(&kOwnerKeySchema, attributes(query).get(),
                                                  cancel.get(), &error));
  if (error) return {nullptr, failure(error)};
  return {std::move(value), std::nullopt};
}

KeychainStatus store(const KeychainItemQuery& query, const SecretBytes& data,
                     const CancelAfter& cancel) {
  Value value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                               static_cast<gssize>(data.size()), "application/octet-stream"));
  std::string label = query.service + " (" + query.account + ")";
  GError* error = nullptr;
  if (!secret_password_storev_binary_sync(&kOwnerKeySchema, attributes(query).get(),
                                          SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                          cancel.get(), &error))
    return failure(error);
  return KeychainStatus{kKeychainOk, {}};
}

bool holds_nul(const KeychainItemQuery& query) {
  return query.service.find('\0') != std::string::npos ||
         query.account.find('\0') != std::string::npos;
}

KeychainStatus nul_refused() {
  return KeychainStatus{kKeychainFailed, "a keychain item name cannot hold a NUL character"};
}

}  // namespace

KeychainStatus SecretServiceKeychain::copy_matching(const KeychainItemQuery& query,
                                                    SecretBytes& data, KeychainLimit limit) {
  if (holds_nul(query)) return nul_refused();
  CancelAfter cancel(limit);
  Lookup found = lookup(query, cancel);
  if (found.failed) return *found.failed;
  if (!found.value) return KeychainStatus{kKeychainItemNotFound, {}};
  gsize length = 0;
  const gchar* bytes = secret_value_get(found.value.get(), &length);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
  data.assign(begin, begin + length);
  return KeychainStatus{kKeychainOk, {}};
}

KeychainStatus SecretServiceKeychain::add(const KeychainItemQuery& query, const SecretBytes& data,
                                          KeychainLimit limit) {
  if (holds_nul(query)) return nul_refused();
  // Storing replaces an item with the same attributes, so an existing one is looked for first.
  CancelAfter cancel(limit);
  Lookup found = lookup(query, cancel);
  if (found.failed) return *found.failed;
  if (found.value) return KeychainStatus{kKeychainDuplicateItem, {}};
  return store(query, data, cancel);
}

KeychainStatus SecretServiceKeychain::update(const KeychainItemQuery& query,
                                             const SecretBytes& data, KeychainLimit limit) {
  if (holds_nul(query)) return nul_refused();
  CancelAfter cancel(limit);
  Lookup found = lookup(query, cancel);
  if (found.failed) return *found.failed;
  if (!found.value) return KeychainStatus{kKeychainItemNotFound, {}};
  return store(query, data, cancel);
}

KeychainStatus SecretServiceKeychain::remove(const KeychainItemQuery& query, KeychainLimit limit) {
  if (holds_nul(query)) return nul_refused();
  CancelAfter cancel(limit);
  GError* error = nullptr;
  gboolean removed =
      secret_password_clearv_sync(&kOwnerKeySchema, attributes(query).get(), cancel.get(), &error);
  if (error) return failure(error);
  return KeychainStatus{removed ? kKeychainOk : kKeychainItemNotFound, {}};
}

}  // namespace brenk::platform
