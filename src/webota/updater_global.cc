#include "webota/updater_global.h"

namespace brenk::webota {

namespace {
// Never freed: the record lives until the process ends, and threads may read it at exit. The
// slot holds the owning pointer itself, so the leak checker sees the record as reachable.
std::atomic<std::shared_ptr<UpdaterGlobal>*> g_slot{nullptr};
}  // namespace

bool publish_updater_global(std::shared_ptr<UpdaterGlobal> record) {
  auto* keep = new std::shared_ptr<UpdaterGlobal>(std::move(record));
  std::shared_ptr<UpdaterGlobal>* expected = nullptr;
  if (!g_slot.compare_exchange_strong(expected, keep, std::memory_order_acq_rel)) {
    delete keep;
    return false;
  }
  return true;
}

UpdaterGlobal* updater_global() {
  auto* keep = g_slot.load(std::memory_order_acquire);
  return keep ? keep->get() : nullptr;
}

}  // namespace brenk::webota
