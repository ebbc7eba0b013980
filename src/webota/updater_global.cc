#include "webota/updater_global.h"

namespace brenk::webota {

namespace {
// Never freed: the record lives until the process ends, and threads may read it at exit.
std::atomic<UpdaterGlobal*> g_slot{nullptr};
}  // namespace

bool publish_updater_global(std::shared_ptr<UpdaterGlobal> record) {
  auto* keep = new std::shared_ptr<UpdaterGlobal>(std::move(record));
  UpdaterGlobal* expected = nullptr;
  if (!g_slot.compare_exchange_strong(expected, keep->get(), std::memory_order_acq_rel)) {
    delete keep;
    return false;
  }
  return true;
}

UpdaterGlobal* updater_global() { return g_slot.load(std::memory_order_acquire); }

}  // namespace brenk::webota
