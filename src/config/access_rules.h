// Which host commands the page may call, and which addresses the HTTP client and the opener
// may use on its behalf. Resolved when the program is built; read-only at run time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/origin.h"

namespace brenk::config {

struct CommandGrant {
  config::Origin origin = config::Origin::Local;
  std::vector<std::string> windows;   // glob patterns on the window label
  std::vector<std::string> webviews;  // glob patterns on the web view label
  std::optional<std::uint64_t> scope;
};

struct UrlScope {
  std::vector<std::string> allow;  // the "url" values of the entries
  std::vector<std::string> deny;
};

struct AccessRules {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, UrlScope> command_scopes;
  std::map<std::string, UrlScope> plugin_scopes;
};

// The main window's resolved rules for this build.
const AccessRules& access_rules();

}  // namespace brenk::config

namespace brenk::config {

// Decides a "plugin:" call. Returns the grants that admit it, or none when it is refused (the
// caller answers "Command {key} not allowed by ACL").
std::optional<std::vector<const CommandGrant*>> admit(const AccessRules& rules,
                                                      std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label,
                                                      config::Origin origin);

// The HTTP client's check of an address against the scopes of the admitted grants.
bool http_url_allowed(const AccessRules& rules, const std::vector<std::uint64_t>& scopes,
                      std::string_view url);

// The opener's check of an address against the plugin scope "opener".
bool opener_url_allowed(const AccessRules& rules, std::string_view url);

// The scope numbers that the admitted grants carry, for `http_url_allowed`.
std::vector<std::uint64_t> grant_scopes(const std::vector<const CommandGrant*>& grants);

// The refusal texts, one place each.
std::string command_not_allowed_text(std::string_view key);  // "Command {key} not allowed by ACL"
std::string url_not_in_scope_text(
    std::string_view url);  // "url not allowed on the configured scope: {url}"
std::string open_url_not_allowed_text(std::string_view url);  // "Not allowed to open url {url}"

}  // namespace brenk::config
