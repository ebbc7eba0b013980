// Which host commands the page may call, and which addresses the HTTP client and the opener
// may use on its behalf. Resolved when the program is built; read-only at run time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/command.h"

namespace brenk::config {

struct CommandGrant {
  host::Origin origin = host::Origin::Local;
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
