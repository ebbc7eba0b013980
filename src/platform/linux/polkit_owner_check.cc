#include "platform/linux/polkit_owner_check.h"

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/owned.h"
#include "platform/linux/cancel_after.h"
#include "platform/linux/deadline_bus.h"

namespace brenk::platform {

namespace {

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr guint32 kAllowUserInteraction = 1;
// Connecting and listing the actions never wait for the user: a bus or polkit that has not
// answered all of it within this limit counts as no polkit.
constexpr auto kQueryLimit = std::chrono::seconds(5);
// The prompt's own call outlives the owner wait a little, so that its thread always ends.
constexpr auto kCheckLimit = std::chrono::milliseconds(kOwnerWait) + std::chrono::seconds(30);

using Variant = Owned<GVariant, g_variant_unref>;

// A private connection to the system bus, so that one check never depends on another's.
std::optional<DeadlineBus> connect_system_bus(const CancelAfter& deadline) {
  GError* error = nullptr;
  auto bus = DeadlineBus::connect(G_BUS_TYPE_SYSTEM, deadline, &error);
  g_clear_error(&error);
  return bus;
}

// The reply, or none; `refused` tells whether polkit refused the call as not authorised.
Variant call(const DeadlineBus& bus, const CancelAfter& deadline, const char* method,
             GVariant* args, const char* reply_type, bool* refused = nullptr) {
  GError* error = nullptr;
  GVariant* result = bus.call(deadline, kAuthority, kAuthorityPath, kAuthorityInterface, method,
                              args, G_VARIANT_TYPE(reply_type), &error);
  if (error && refused) {
    Owned<gchar, g_free> name(g_dbus_error_get_remote_error(error));
    *refused =
        name && std::string_view(name.get()) == "org.freedesktop.PolicyKit1.Error.NotAuthorized";
  }
  g_clear_error(&error);
  return Variant(result);
}

// The subject is this connection's own bus name, which polkit maps to our process itself.
GVariant* subject(const std::string& bus_name) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&details, "{sv}", "name", g_variant_new_string(bus_name.c_str()));
  return g_variant_new("(sa{sv})", "system-bus-name", &details);
}

Variant request_authorization(const DeadlineBus& bus, const CancelAfter& deadline,
                              const std::string& action_id, const std::string* message,
                              bool* refused) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
  if (message) g_variant_builder_add(&details, "{ss}", "polkit.message", message->c_str());
  GVariant* args = g_variant_new("(@(sa{sv})sa{ss}us)", subject(bus.name()), action_id.c_str(),
                                 &details, kAllowUserInteraction, "");
  return call(bus, deadline, "CheckAuthorization", args, "((bba{ss}))", refused);
}

bool check_authorization(const std::string& action_id, const std::string& reason) {
  std::optional<DeadlineBus> bus;
  {
    CancelAfter connecting(kQueryLimit);
    bus = connect_system_bus(connecting);
  }
  if (!bus) return false;
  CancelAfter checking(kCheckLimit);
  // The reason replaces the action's own message in the dialog, but polkit takes details only
  // from trusted callers (root, or an owner named in the action's policy); everyone else is
  // refused before any dialog and asks again with the action's message.
  bool refused = false;
  Variant result;
  if (!reason.empty()) result = request_authorization(*bus, checking, action_id, &reason, &refused);
  if (!result && (reason.empty() || refused))
    result = request_authorization(*bus, checking, action_id, nullptr, nullptr);
  if (!result) return false;
  gboolean authorized = FALSE;
  gboolean challenge = FALSE;
  g_variant_get(result.get(), "((bb@a{ss}))", &authorized, &challenge, nullptr);
  return authorized;
}

}  // namespace

PolkitOwnerCheck::PolkitOwnerCheck(std::string action_id) : action_id_(std::move(action_id)) {}

bool PolkitOwnerCheck::available() {
  // One deadline for connecting, the bus's greeting and the query together.
  CancelAfter deadline(kQueryLimit);
  std::optional<DeadlineBus> bus = connect_system_bus(deadline);
  if (!bus) return false;
  Variant actions =
      call(*bus, deadline, "EnumerateActions", g_variant_new("(s)", ""), "(a(ssssssuuua{ss}))");
  if (!actions) return false;
  GVariantIter* listed = nullptr;
  g_variant_get(actions.get(), "(a(ssssssuuua{ss}))", &listed);
  Owned<GVariantIter, g_variant_iter_free> iter(listed);
  bool known = false;
  const gchar* id = nullptr;
  while (!known &&
         g_variant_iter_loop(iter.get(), "(&s&s&s&s&s&suuu@a{ss})", &id, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    known = action_id_ == id;
  }
  return known;
}

void PolkitOwnerCheck::begin(const std::string& reason, OwnerReply reply) {
  std::thread([action_id = action_id_, reason, reply = std::move(reply)] {
    reply(check_authorization(action_id, reason));
  }).detach();
}

}  // namespace brenk::platform
