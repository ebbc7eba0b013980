/*
 * Maps the Keychain calls onto libsecret's Secret Service calls, naming each item by a schema with
 * string attributes `service` and `account`. Each public call first rejects names holding a NUL,
 * then runs all its steps under one `CancelAfter` built from the caller's limit. `add` and
 * `update` both look the item up before storing, because a store replaces any item with the same
 * attributes. That lookup is what lets `add` report a duplicate and `update` report an absent
 * item. `failure` turns errors into statuses, naming time-outs and locked keyrings.
 */
#include "platform/linux/secret_service_keychain.h"

#include <libsecret/secret.h>
#include <string.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/owned.h"
#include "platform/linux/cancel_after.h"

namespace brenk::platform {

namespace {

// Items are matched by this schema's name and its two string attributes; the entry with a null
// name ends the attribute list, and the trailing fields are libsecret's reserved ones.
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
  // The bytes are the value's own buffer, so wiping them clears the secret before the reference is
  // dropped.
  gsize length = 0;
  const gchar* bytes = secret_value_get(v, &length);
  // `explicit_bzero` is not optimised away, even though the buffer is freed right after.
  if (bytes) ::explicit_bzero(const_cast<gchar*>(bytes), length);
  secret_value_unref(v);
}
using Attributes = Owned<GHashTable, g_hash_table_unref>;
using Value = Owned<SecretValue, wipe_and_unref>;

// Builds a new table on each call; the temporary lives until the enclosing libsecret call returns,
// then is unreffed.
Attributes attributes(const KeychainItemQuery& query) {
  return Attributes(secret_attributes_build(&kOwnerKeySchema, "service", query.service.c_str(),
                                            "account", query.account.c_str(), nullptr));
}

// A call that D-Bus's own reply time-out (25 s) ended: libsecret's D-Bus calls wait for it
// unless the cancellable fires first.
bool dbus_timed_out(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

// Runs a libsecret call under the deadline's cancellable, and again while D-Bus's own time-out
// ended it before the deadline: reads change nothing, and a store replaces its own item with the
// same secret.
template <class Call>
auto under(const CancelAfter& deadline, GError** error, Call call) {
  // Only a D-Bus time-out with time still left retries. Success, any other error, or an expired
  // deadline return at once. With a 60 s limit, a call ended after 25 s is tried again; one ended
  // after 50 s is tried again until the watchdog cancels it.
  for (;;) {
    auto result = call(deadline.get(), error);
    if (!dbus_timed_out(*error) || deadline.expired()) return result;
    // Cleared so the next attempt starts with an empty error slot.
    g_clear_error(error);
  }
}

// Takes over `error` and frees it on return. The limit is rounded to whole seconds: 2500 ms gives
// 3, 1400 ms gives 1.
KeychainStatus failure(GError* error, const CancelAfter& deadline) {
  Owned<GError, g_error_free> owned(error);
  KeychainStatus status{kKeychainFailed, {}};
  // A cancellation by the deadline and D-Bus's own time-out are both reported as no answer within
  // the limit.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || dbus_timed_out(error))
    status.message = "the Secret Service did not answer within " +
                     std::to_string((deadline.limit().count() + 500) / 1000) + " seconds";
  else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
    status.message = "the keyring is locked";
  else if (error && error->message)
    status.message = error->message;
  return status;
}

// The item's value, none when there is no such item, or the failure.
struct Lookup {
  // Null both when the item is absent and when the lookup failed.
  Value value;
  // Set only when the lookup failed; it then takes precedence over `value`.
  std::optional<KeychainStatus> failed;
};

Lookup lookup(const KeychainItemQuery& query, const CancelAfter& deadline) {
  GError* error = nullptr;
  Value value(under(deadline, &error, [&](GCancellable* cancellable, GError** failed) {
    return secret_password_lookupv_binary_sync(&kOwnerKeySchema, attributes(query).get(),
                                               cancellable, failed);
  }));
  // A set error means failure; a null value with no error means no such item.
  if (error) return {nullptr, failure(error, deadline)};
  return {std::move(value), std::nullopt};
}

KeychainStatus store(const KeychainItemQuery& query, const SecretBytes& data,
                     const CancelAfter& deadline) {
  // Marked as binary, so the owner key's bytes are stored as given; `value` is wiped when it goes
  // out of scope.
  Value value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                               static_cast<gssize>(data.size()), "application/octet-stream"));
  // For service S and account A the label reads "S (A)".
  std::string label = query.service + " (" + query.account + ")";
  GError* error = nullptr;
  // A false result comes with `error` set, which `failure` takes over and frees.
  if (!under(deadline, &error, [&](GCancellable* cancellable, GError** failed) {
        return secret_password_storev_binary_sync(&kOwnerKeySchema, attributes(query).get(),
                                                  SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                  value.get(), cancellable, failed);
      }))
    return failure(error, deadline);
  return KeychainStatus{kKeychainOk, {}};
}

// Names reach libsecret through `c_str()`, so a NUL would cut a name short: "a\0b" would address
// the item named "a".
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
  // Refused before the deadline is created, so a rejected name starts no watchdog thread.
  if (holds_nul(query)) return nul_refused();
  CancelAfter deadline(limit);
  Lookup found = lookup(query, deadline);
  if (found.failed) return *found.failed;
  // No error and no value means no item matched.
  if (!found.value) return KeychainStatus{kKeychainItemNotFound, {}};
  gsize length = 0;
  const gchar* bytes = secret_value_get(found.value.get(), &length);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
  // Copies exactly `length` bytes, so zero bytes inside the secret survive; `found.value` wipes
  // its own buffer on return.
  data.assign(begin, begin + length);
  return KeychainStatus{kKeychainOk, {}};
}

KeychainStatus SecretServiceKeychain::add(const KeychainItemQuery& query, const SecretBytes& data,
                                          KeychainLimit limit) {
  if (holds_nul(query)) return nul_refused();
  // Storing replaces an item with the same attributes, so an existing one is looked for first.
  CancelAfter deadline(limit);
  // The lookup and the store share one deadline, so the whole add ends by the caller's limit.
  Lookup found = lookup(query, deadline);
  if (found.failed) return *found.failed;
  // The existing value is wiped and released on this return.
  if (found.value) return KeychainStatus{kKeychainDuplicateItem, {}};
  return store(query, data, deadline);
}

KeychainStatus SecretServiceKeychain::update(const KeychainItemQuery& query,
                                             const SecretBytes& data, KeychainLimit limit) {
  if (holds_nul(query)) return nul_refused();
  CancelAfter deadline(limit);
  Lookup found = lookup(query, deadline);
  if (found.failed) return *found.failed;
  if (!found.value) return KeychainStatus{kKeychainItemNotFound, {}};
  return store(query, data, deadline);
}

KeychainStatus SecretServiceKeychain::remove(const KeychainItemQuery& query, KeychainLimit limit) {
  if (holds_nul(query)) return nul_refused();
  CancelAfter deadline(limit);
  GError* error = nullptr;
  // FALSE with no error means nothing matched, reported as not found below.
  gboolean removed = under(deadline, &error, [&](GCancellable* cancellable, GError** failed) {
    return secret_password_clearv_sync(&kOwnerKeySchema, attributes(query).get(), cancellable,
                                       failed);
  });
  if (error) return failure(error, deadline);
  return KeychainStatus{removed ? kKeychainOk : kKeychainItemNotFound, {}};
}

}  // namespace brenk::platform
