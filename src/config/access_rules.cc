/*
 * Applies the build's resolved access rules to calls from the page. admit decides a command by
 * origin and by glob matches on the window and web-view labels, and returns the grants that admit
 * it. grant_scopes turns those grants into scope numbers, which http_url_allowed checks a URL
 * against together with the plugin scope "http"; opener_url_allowed uses the plugin scope "opener"
 * alone. In both URL checks every deny entry is tried before any allow entry, and an address that
 * no allow entry matches is refused.
 */
#include "config/access_rules.h"

#include <algorithm>

#include "config/access/main_window_rules.h"
#include "config/glob_pattern.h"
#include "config/url_pattern.h"

namespace brenk::config {

const AccessRules& access_rules() { return access::main_window_rules(); }

namespace {
// An empty pattern list matches nothing, and a pattern that does not compile counts as no match.
bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, text); });
}

void append(std::vector<const UrlScope*>& out, const UrlScope* scope) {
  if (scope) out.push_back(scope);
}

template <typename Map, typename Key>
const UrlScope* find_scope(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}
}  // namespace

std::optional<std::vector<const CommandGrant*>> admit(const AccessRules& rules,
                                                      std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label,
                                                      Origin origin) {
  // A denial for the caller's kind of origin wins over every grant, whatever the labels.
  if (auto denied = rules.denied.find(std::string(key)); denied != rules.denied.end()) {
    for (const auto& g : denied->second)
      if (g.origin == origin) return std::nullopt;
  }
  auto it = rules.allowed.find(std::string(key));
  if (it == rules.allowed.end()) return std::nullopt;
  std::vector<const CommandGrant*> grants;
  for (const auto& g : it->second) {
    if (g.origin != origin) continue;
    // A grant admits when either its web-view patterns or its window patterns match; a grant with
    // both lists empty admits nothing.
    if (any_glob(g.webviews, webview_label) || any_glob(g.windows, window_label))
      grants.push_back(&g);
  }
  // A key present in allowed whose grants are all of the other origin, or whose patterns match
  // neither label, is refused just like an unknown key.
  if (grants.empty()) return std::nullopt;
  return grants;
}

bool http_url_allowed(const AccessRules& rules, const std::vector<std::uint64_t>& scopes,
                      std::string_view url) {
  auto parsed = parse_web_url(url);
  // An address that parse_web_url cannot read is refused before any scope is consulted.
  if (!parsed) return false;
  std::vector<const UrlScope*> applicable;
  // Scope numbers with no entry in command_scopes are dropped, and the plugin scope "http" applies
  // to every call in addition.
  for (auto n : scopes) append(applicable, find_scope(rules.command_scopes, n));
  append(applicable, find_scope(rules.plugin_scopes, std::string("http")));

  for (const auto* scope : applicable)
    for (const auto& entry : scope->deny) {
      // A deny entry that cannot be read refuses everything rather than nothing.
      auto pattern = UrlPattern::compile(entry);
      if (!pattern || pattern->matches(*parsed)) return false;
    }
  // Allow entries are reached only when no deny entry in any applicable scope matched, so a deny
  // in the plugin scope overrides an allow in a command scope.
  for (const auto* scope : applicable)
    for (const auto& entry : scope->allow) {
      auto pattern = UrlPattern::compile(entry);
      // An allow entry that does not compile is skipped and grants nothing.
      if (pattern && pattern->matches(*parsed)) return true;
    }
  return false;
}

bool opener_url_allowed(const AccessRules& rules, std::string_view url) {
  const UrlScope* scope = find_scope(rules.plugin_scopes, std::string("opener"));
  // Without an "opener" scope no address may be opened.
  if (!scope) return false;
  for (const auto& entry : scope->deny)
    if (!GlobPattern::compile(entry) || glob_match(entry, url)) return false;
  return any_glob(scope->allow, url);
}

std::vector<std::uint64_t> grant_scopes(const std::vector<const CommandGrant*>& grants) {
  std::vector<std::uint64_t> scopes;
  for (const auto* g : grants)
    if (g->scope) scopes.push_back(*g->scope);
  return scopes;
}

std::string command_not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::string url_not_in_scope_text(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

std::string open_url_not_allowed_text(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

}  // namespace brenk::config
