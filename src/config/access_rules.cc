#include "config/access_rules.h"

namespace brenk::config {

// Placeholder until the resolved tables land: nothing is allowed.
const AccessRules& access_rules() {
  static const AccessRules rules;
  return rules;
}

std::optional<std::vector<const CommandGrant*>> admit(const AccessRules& rules, std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label, host::Origin origin) {
  auto it = rules.allowed.find(std::string(key));
  if (it == rules.allowed.end()) return std::nullopt;
  std::vector<const CommandGrant*> grants;
  for (const auto& g : it->second) {
    bool label = false;
    for (const auto& w : g.windows) label = label || w == window_label;
    for (const auto& w : g.webviews) label = label || w == webview_label;
    if (g.origin == origin && label) grants.push_back(&g);
  }
  if (grants.empty()) return std::nullopt;
  return grants;
}

bool http_url_allowed(const AccessRules&, const std::vector<std::uint64_t>&, std::string_view) { return false; }
bool opener_url_allowed(const AccessRules&, std::string_view) { return false; }

}  // namespace brenk::config
