/*
 * Looks up plugins and their permissions by binary search, which relies on the catalogue being
 * sorted by key and each plugin's permissions being sorted by identifier; entries out of order
 * could be missed.
 */
#include "config/permission_catalogue.h"

#include <algorithm>

namespace brenk::config {

namespace {
template <typename Range, typename Key>
auto* find_sorted(const Range& range, std::string_view wanted, Key key) {
  auto it = std::lower_bound(range.begin(), range.end(), wanted,
                             [&](const auto& item, std::string_view w) { return key(item) < w; });
  // lower_bound yields the first item not below the wanted text, which is returned only when its
  // key is equal; otherwise null.
  return it != range.end() && key(*it) == wanted ? &*it : nullptr;
}
}  // namespace

const PermissionRecord* PluginPermissions::find(std::string_view identifier) const {
  return find_sorted(permissions, identifier,
                     [](const PermissionRecord& p) { return p.identifier; });
}

const PluginPermissions* find_plugin_permissions(std::string_view key) {
  return find_sorted(permission_catalogue(), key, [](const PluginPermissions& p) { return p.key; });
}

}  // namespace brenk::config
