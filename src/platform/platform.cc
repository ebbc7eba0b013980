/*
 * Holds the process-wide Platform, built on first use from the Linux desktop, the Secret Service
 * keychain and the polkit owner check; install replaces all three at once.
 */
#include "platform/platform.h"

#include <mutex>
#include <utility>

#include "platform/linux/linux_desktop.h"
#include "platform/linux/polkit_owner_check.h"
#include "platform/linux/secret_service_keychain.h"
#include "platform/owner_action.h"

namespace brenk::platform {

namespace {

std::mutex g_install_mutex;

Platform make_default() {
  Platform p;
  p.desktop = std::make_shared<LinuxDesktop>();
  p.keychain = std::make_shared<SecretServiceKeychain>();
  p.owner_check = std::make_shared<PolkitOwnerCheck>(kOwnerAction);
  return p;
}

Platform& slot() {
  // A function-local static: the defaults are built on the first call to current or install, and
  // the language runs that first build only once, even across threads.
  static Platform platform = make_default();
  return platform;
}

}  // namespace

Platform& current() { return slot(); }

void install(Platform platform) {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  slot() = std::move(platform);
}

}  // namespace brenk::platform
