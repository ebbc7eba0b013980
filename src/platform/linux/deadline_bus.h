// A private connection to a message bus whose every step ends by a deadline of the caller's:
// connecting, the bus's greeting and each method call. Each call passes the time left as its own
// reply time-out, so D-Bus's default (25 s) never fires first and slow steps never add up.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "common/owned.h"
#include "platform/linux/cancel_after.h"

namespace brenk::platform {

class DeadlineBus {
 public:
  // Connects to the bus and greets it; none, with `error` set, when that fails or is not done by
  // the deadline.
  static std::optional<DeadlineBus> connect(GBusType type, const CancelAfter& deadline,
                                            GError** error);

  // The unique name the bus gave this connection.
  const std::string& name() const { return name_; }

  // The reply (of `reply_type` when given), or null with `error` set. A call the deadline ends
  // fails with G_IO_ERROR_CANCELLED or G_IO_ERROR_TIMED_OUT. Takes `args` over.
  GVariant* call(const CancelAfter& deadline, const char* destination, const char* path,
                 const char* interface, const char* method, GVariant* args,
                 const GVariantType* reply_type, GError** error) const;

 private:
  DeadlineBus(GDBusConnection* connection, std::string name)
      : connection_(connection), name_(std::move(name)) {}

  Owned<GDBusConnection, g_object_unref> connection_;
  std::string name_;
};

}  // namespace brenk::platform
