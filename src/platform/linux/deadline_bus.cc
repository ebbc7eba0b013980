/*
 * Opens a message-bus connection in three steps under one `CancelAfter`: resolving the bus
 * address, connecting with the client handshake, then sending Hello through `call`, so that the
 * greeting also ends by the deadline. The unique name from Hello is stored on the object. Every
 * later `call` checks the deadline first and passes the time left as its reply time-out.
 */
#include "platform/linux/deadline_bus.h"

#include <utility>

namespace brenk::platform {

std::optional<DeadlineBus> DeadlineBus::connect(GBusType type, const CancelAfter& deadline,
                                                GError** error) {
  // Address resolution takes the deadline's cancellable too, so even this step can end early.
  Owned<gchar, g_free> address(g_dbus_address_get_for_bus_sync(type, deadline.get(), error));
  if (!address) return std::nullopt;
  // Not a message-bus connection to GIO: its own greeting ignores the cancellable and waits for
  // D-Bus's default 25 s, so the Hello is sent here like any other call.
  Owned<GDBusConnection, g_object_unref> connection(g_dbus_connection_new_for_address_sync(
      address.get(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, deadline.get(),
      error));
  if (!connection) return std::nullopt;
  // The name stays empty until Hello answers, and is filled in below only on success.
  DeadlineBus bus(connection.release(), {});
  Owned<GVariant, g_variant_unref> hello(bus.call(deadline, "org.freedesktop.DBus",
                                                  "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "Hello", nullptr, G_VARIANT_TYPE("(s)"), error));
  if (!hello) return std::nullopt;
  const gchar* name = nullptr;
  // `&s` borrows the string from the reply, so it is copied into `name_` while `hello` is still
  // alive.
  g_variant_get(hello.get(), "(&s)", &name);
  bus.name_ = name;
  return bus;
}

GVariant* DeadlineBus::call(const CancelAfter& deadline, const char* destination, const char* path,
                            const char* interface, const char* method, GVariant* args,
                            const GVariantType* reply_type, GError** error) const {
  // An expired deadline fails here without a round trip, reported as cancelled like a watchdog
  // cancellation.
  if (deadline.expired()) {
    // Sinking then unreffing frees a floating `args`, keeping the promise to take it over even
    // when no call is made.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the time limit has passed");
    return nullptr;
  }
  return g_dbus_connection_call_sync(connection_.get(), destination, path, interface, method, args,
                                     reply_type, G_DBUS_CALL_FLAGS_NONE,
                                     deadline.reply_timeout_ms(), deadline.get(), error);
}

}  // namespace brenk::platform
