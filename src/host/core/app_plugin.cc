// The "app" group: what the page may ask about the application.
//   version, name, identifier, brenk_version, bundle_type, supports_multiple_windows: no arguments.
//   register_listener {event: text, handler: callback id}: the page's callback for an application
//     event; remove_listener {event: text, channelId: callback id} removes it. No application
//     events arise on this platform, so the callbacks are kept but never called.
#include <map>
#include <memory>
#include <utility>

#include "config/built_in_config.h"
#include "host/command_args.h"
#include "host/core/core_plugins.h"
#include "host/core/plugin_args.h"
#include "host/host_core.h"

namespace brenk::host {

namespace {

// Application events share the page's event hub under their own prefix, so they cannot meet
// the page's own event names.
std::string app_event(const std::string& event) { return "app-plugin:" + event; }

}  // namespace

Plugin app_plugin(HostCore& core) {
  Plugin p{"app", {}};
  const config::BuiltInConfig& cfg = core.config();
  p.commands["version"] = [&cfg](PluginCall& call) { answer(call, cfg.version); };
  p.commands["name"] = [&cfg](PluginCall& call) { answer(call, cfg.package.name); };
  p.commands["identifier"] = [&cfg](PluginCall& call) { answer(call, cfg.identifier); };
  // The host is built and shipped with the program, so it carries the program's version.
  p.commands["brenk_version"] = [&cfg](PluginCall& call) { answer(call, cfg.version); };
  // Not run from an installed package of a known kind.
  p.commands["bundle_type"] = [](PluginCall& call) { answer(call, nullptr); };
  p.commands["supports_multiple_windows"] = [](PluginCall& call) { answer(call, true); };

  // (event, callback) -> listener id in the hub.
  auto listeners =
      std::make_shared<std::map<std::pair<std::string, std::uint64_t>, std::uint64_t>>();
  p.commands["register_listener"] = [&core, listeners](PluginCall& call) {
    auto event = host::text_arg(call.request, "event");
    if (!event) return fail(call, event.error);
    auto handler = host::u64_arg(call.request, "handler");
    if (!handler) return fail(call, handler.error);
    if (!valid_event_name(*event)) {
      return fail(call, host::invalid_args(call.request.name, "event", "not a valid event name"));
    }
    std::string webview = call.request.webview ? call.request.webview->label() : "";
    auto id = core.events().listen(app_event(*event), webview, static_cast<std::int64_t>(*handler));
    (*listeners)[{*event, *handler}] = id;
    answer(call, nullptr);
  };
  p.commands["remove_listener"] = [&core, listeners](PluginCall& call) {
    auto event = host::text_arg(call.request, "event");
    if (!event) return fail(call, event.error);
    auto channel = host::u64_arg(call.request, "channelId");
    if (!channel) return fail(call, channel.error);
    auto it = listeners->find({*event, *channel});
    if (it == listeners->end()) {
      return fail(call, "no listener of " + *event + " with callback " + std::to_string(*channel));
    }
    core.events().unlisten(app_event(*event), it->second);
    listeners->erase(it);
    answer(call, nullptr);
  };
  return p;
}

}  // namespace brenk::host
