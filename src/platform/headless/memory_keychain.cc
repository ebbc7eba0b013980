/*
 * Serves the Keychain calls from a map keyed by service and account, guarded by one mutex that
 * also backs the `released_` condition variable. Each keychain call first passes through `enter`,
 * which counts it, waits out any hold and applies a configured refusal before the map is touched.
 * `hold` and `release` pause and resume those calls. `put`, `item`, `size` and the refusal setters
 * let a test arrange and inspect the state directly, without counting as calls.
 */
#include "platform/headless/memory_keychain.h"

namespace brenk::platform {

namespace {
// Carries only a code; the message stays empty, so `status_text` reports the number.
KeychainStatus status(std::int32_t code) { return KeychainStatus{code, {}}; }
}  // namespace

// Runs with `lock` already taken; `wait_for` releases it while waiting, so `release` and `waiting`
// stay callable meanwhile. Returns the status the call must answer, or none to go on to the map.
std::optional<KeychainStatus> MemoryKeychain::enter(std::unique_lock<std::mutex>& lock,
                                                    bool storing, KeychainLimit limit) {
  // Counted before any wait, so calls that later time out or are refused are counted too.
  ++calls_;
  ++waiting_;
  // The predicate is tested before waiting, so with no hold the call passes at once; a hold
  // lasting past `limit` makes this false.
  bool answered = released_.wait_for(lock, limit, [this] { return !held_; });
  --waiting_;
  if (!answered) return KeychainStatus{kKeychainFailed, "the keychain did not answer in time"};
  // A general refusal wins over a store refusal: with both set, `add` answers `refuse_`.
  if (refuse_) return refuse_;
  if (storing && refuse_store_) return refuse_store_;
  return std::nullopt;
}

KeychainStatus MemoryKeychain::copy_matching(const KeychainItemQuery& query, SecretBytes& data,
                                             KeychainLimit limit) {
  std::unique_lock lock(mutex_);
  if (auto refused = enter(lock, false, limit)) return *refused;
  auto it = items_.find({query.service, query.account});
  if (it == items_.end()) return status(kKeychainItemNotFound);
  data = it->second;
  return status(kKeychainOk);
}

KeychainStatus MemoryKeychain::add(const KeychainItemQuery& query, const SecretBytes& data,
                                   KeychainLimit limit) {
  std::unique_lock lock(mutex_);
  if (auto refused = enter(lock, true, limit)) return *refused;
  // `try_emplace` leaves an existing entry untouched, so `add` never overwrites; `.second` is
  // false exactly when the key was already present.
  if (!items_.try_emplace({query.service, query.account}, data).second)
    return status(kKeychainDuplicateItem);
  return status(kKeychainOk);
}

KeychainStatus MemoryKeychain::update(const KeychainItemQuery& query, const SecretBytes& data,
                                      KeychainLimit limit) {
  std::unique_lock lock(mutex_);
  if (auto refused = enter(lock, true, limit)) return *refused;
  auto it = items_.find({query.service, query.account});
  if (it == items_.end()) return status(kKeychainItemNotFound);
  it->second = data;
  return status(kKeychainOk);
}

KeychainStatus MemoryKeychain::remove(const KeychainItemQuery& query, KeychainLimit limit) {
  std::unique_lock lock(mutex_);
  if (auto refused = enter(lock, false, limit)) return *refused;
  if (items_.erase({query.service, query.account}) == 0) return status(kKeychainItemNotFound);
  return status(kKeychainOk);
}

void MemoryKeychain::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void MemoryKeychain::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notifies after the mutex is let go, so woken callers can take it at once; each rechecks
  // `held_` through its predicate.
  released_.notify_all();
}

int MemoryKeychain::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void MemoryKeychain::refuse_with(std::optional<KeychainStatus> status) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(status);
}

void MemoryKeychain::refuse_store_with(std::optional<KeychainStatus> status) {
  std::lock_guard lock(mutex_);
  refuse_store_ = std::move(status);
}

// Bypasses `enter`: no count, no wait, no refusal, and it overwrites any existing item.
void MemoryKeychain::put(const KeychainItemQuery& query, SecretBytes data) {
  std::lock_guard lock(mutex_);
  items_[{query.service, query.account}] = std::move(data);
}

std::optional<SecretBytes> MemoryKeychain::item(const KeychainItemQuery& query) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({query.service, query.account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryKeychain::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

int MemoryKeychain::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace brenk::platform
