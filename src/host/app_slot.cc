/*
 * Keeps one process-wide App pointer: publish_app sets it only while it is still null, through
 * compare-and-swap, and published_app reads it atomically.
 */
#include "host/app_slot.h"

#include <atomic>

namespace brenk::host {

namespace {
std::atomic<App*> g_app{nullptr};
}  // namespace

bool publish_app(App& app) {
  App* expected = nullptr;
  return g_app.compare_exchange_strong(expected, &app);
}

App* published_app() { return g_app.load(); }

}  // namespace brenk::host
