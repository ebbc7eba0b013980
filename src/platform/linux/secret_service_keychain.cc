#include "platform/linux/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

struct AttributesFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesFree>;
using Value = std::unique_ptr<SecretValue, ValueFree>;

Attributes attributes(const KeychainItemQuery& query) {
  return Attributes(secret_attributes_build(&kOwnerKeySchema, "service", query.service.c_str(),
                                            "account", query.account.c_str(), nullptr));
}

// Cancels the calls made under it once the limit has passed.
class CallLimit {
 public:
  explicit CallLimit(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_changed_.wait_for(lock, limit, [this] { return done_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watchdog_;
};

KeychainStatus failure(GError* error) {
  std::unique_ptr<GError, ErrorFree> owned(error);
  KeychainStatus status{kKeychainFailed, {}};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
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

Lookup lookup(const KeychainItemQuery& query, const CallLimit& limit) {
  GError* error = nullptr;
  Value value(secret_password_lookupv_binary_sync(&kOwnerKeySchema, attributes(query).get(),
                                                  limit.cancellable(), &error));
  if (error) return {nullptr, failure(error)};
  return {std::move(value), std::nullopt};
}

KeychainStatus store(const KeychainItemQuery& query, const SecretBytes& data,
                     const CallLimit& limit) {
  Value value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                               static_cast<gssize>(data.size()), "application/octet-stream"));
  std::string label = query.service + " (" + query.account + ")";
  GError* error = nullptr;
  if (!secret_password_storev_binary_sync(&kOwnerKeySchema, attributes(query).get(),
                                          SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                          limit.cancellable(), &error))
    return failure(error);
  return KeychainStatus{kKeychainOk, {}};
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds limit) : limit_(limit) {}

KeychainStatus SecretServiceKeychain::copy_matching(const KeychainItemQuery& query,
                                                    SecretBytes& data) {
  CallLimit limit(limit_);
  Lookup found = lookup(query, limit);
  if (found.failed) return *found.failed;
  if (!found.value) return KeychainStatus{kKeychainItemNotFound, {}};
  gsize length = 0;
  const gchar* bytes = secret_value_get(found.value.get(), &length);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
  data.assign(begin, begin + length);
  return KeychainStatus{kKeychainOk, {}};
}

KeychainStatus SecretServiceKeychain::add(const KeychainItemQuery& query, const SecretBytes& data) {
  // Storing replaces an item with the same attributes, so an existing one is looked for first.
  CallLimit limit(limit_);
  Lookup found = lookup(query, limit);
  if (found.failed) return *found.failed;
  if (found.value) return KeychainStatus{kKeychainDuplicateItem, {}};
  return store(query, data, limit);
}

KeychainStatus SecretServiceKeychain::update(const KeychainItemQuery& query,
                                             const SecretBytes& data) {
  CallLimit limit(limit_);
  Lookup found = lookup(query, limit);
  if (found.failed) return *found.failed;
  if (!found.value) return KeychainStatus{kKeychainItemNotFound, {}};
  return store(query, data, limit);
}

KeychainStatus SecretServiceKeychain::remove(const KeychainItemQuery& query) {
  CallLimit limit(limit_);
  GError* error = nullptr;
  gboolean removed = secret_password_clearv_sync(&kOwnerKeySchema, attributes(query).get(),
                                                 limit.cancellable(), &error);
  if (error) return failure(error);
  return KeychainStatus{removed ? kKeychainOk : kKeychainItemNotFound, {}};
}

}  // namespace brenk::platform
