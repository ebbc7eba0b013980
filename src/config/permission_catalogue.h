// The built-in table of every permission the access rules can name: per plugin key, the
// allow-/deny- permission of each command, the few scoped exceptions and the default set.
// Fixed data produced when the program is built; read-only afterwards.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace brenk::config {

using TextList = std::span<const std::string_view>;

struct PermissionRecord {
  std::string_view identifier;  // "allow-fetch", "deny-set-title"
  TextList commands_allowed;
  TextList commands_denied;
  // The "url" values of the scope entries ({"url": pattern}); absent when the record has no scope.
  std::optional<TextList> scope_allowed;
  std::optional<TextList> scope_denied;
};

struct PermissionSetRecord {
  std::string_view identifier;   // "default"
  std::string_view description;  // empty
  TextList permissions;          // member names in stored order
};

struct PluginPermissions {
  std::string_view key;  // "core:window", "http"
  std::optional<PermissionSetRecord> default_set;
  std::span<const PermissionRecord> permissions;         // ordered by identifier
  std::span<const PermissionSetRecord> permission_sets;  // ordered by identifier

  const PermissionRecord* find(std::string_view identifier) const;
};

// All entries, ordered by key (byte order).
std::span<const PluginPermissions> permission_catalogue();

// The entry of a plugin key, or null.
const PluginPermissions* find_plugin_permissions(std::string_view key);

}  // namespace brenk::config
