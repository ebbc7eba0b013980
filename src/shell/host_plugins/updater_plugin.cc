// The application updater. Linux has no installable package feed for this program, so a check
// finds no update (after forming the feed address from the configured template, which a
// missing endpoint makes impossible), and downloads and installs answer that they are not
// supported here. Arguments of check (headers, timeout, target, ...) are accepted and unused.
#include <sys/utsname.h>

#include "config/built_in_config.h"
#include "host/core/plugin_args.h"
#include "shell/host_plugins/update_endpoint.h"
#include "shell/plugins.h"

namespace brenk::shell {

namespace {

void not_supported(host::PluginCall& call) {
  host::fail(call, host::not_supported_text(call.request.name,
                                            "there is no installable update package for Linux"));
}

std::string machine() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace

host::Plugin updater_plugin() {
  host::Plugin p{"updater", {}};
  p.commands["check"] = [](host::PluginCall& call) {
    const auto& updater = call.app.config().updater;
    if (updater.endpoints.empty()) {
      host::fail(call, "the updater has no endpoint configured");
      return;
    }
    std::string url = update_endpoint_url(updater.endpoints.front(), call.app.config().version,
                                          "linux", machine());
    if (!url.starts_with("https://")) {
      host::fail(call, "the update feed address is not https: " + url);
      return;
    }
    host::answer(call, host::Json(nullptr));
  };
  p.commands["download"] = not_supported;
  p.commands["download_and_install"] = not_supported;
  p.commands["install"] = not_supported;
  return p;
}

}  // namespace brenk::shell
