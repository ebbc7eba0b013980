#include "platform/linux/polkit_owner_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace brenk::platform {
namespace {

// With no system bus to reach, polkit is not available and every check answers no at once.
TEST(PolkitOwnerCheck, UnreachableAuthority) {
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus", 1);
  PolkitOwnerCheck check("app.brenk.desktop.verify-owner");
  EXPECT_FALSE(check.available());
  EXPECT_FALSE(evaluate_device_owner(check, "open Money"));
  if (saved)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace brenk::platform
