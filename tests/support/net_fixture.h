// Points the shell's configuration and shared HTTP client at a loopback HTTPS server.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "config/access_rules.h"
#include "config/built_in_config.h"
#include "host/command.h"
#include "http/http_client.h"
#include "support/config_app.h"
#include "support/https_server.h"

namespace brenk::test {

// Installs a configuration whose service base URL is `base` and makes the shared client trust
// the test authority, with `timeout` for the whole exchange.
inline void use_service(const std::string& base,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(120'000)) {
  auto config = std::make_shared<config::BuiltInConfig>();
  config->service_base_url = base;
  config->dev_origin = config::build::kDevOrigin;
  test_app().set_config(config);
  http::ClientSettings settings;
  settings.ca_file = test_certificates().ca_file.string();
  settings.timeout = timeout;
  http::shared_http_client().set_settings(settings);
}

// The shell's access rules with the HTTP plugin's fetch commands scoped to `base`, so that a page
// can fall back to the plugin against a loopback server.
inline config::AccessRules http_plugin_rules(const std::string& base) {
  config::AccessRules rules = config::access_rules();
  std::uint64_t scope = 1;
  for (const char* c :
       {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}) {
    rules.allowed[std::string("plugin:http|") + c] = {{host::Origin::Local, {"main"}, {}, scope}};
    rules.command_scopes[scope++] = config::UrlScope{{base + "/*"}, {}};
  }
  return rules;
}

// The headers the page's bridge sets for one call.
inline host::Headers bridge_headers(const std::string& url, const char* method = nullptr,
                                    const char* header_list = nullptr, const char* len = nullptr) {
  host::Headers h;
  h.add("x-brenk-url", url);
  if (method) h.add("x-brenk-method", method);
  if (header_list) h.add("x-brenk-headers", header_list);
  if (len) h.add("x-brenk-len", len);
  return h;
}

}  // namespace brenk::test
