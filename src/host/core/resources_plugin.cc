// The "resources" group: close {rid}, releasing a host-side object the page holds by number.
// No group on this platform hands the page such objects (images, menus and tray icons are not
// built), so every number is unknown.
#include "host/command_args.h"
#include "host/core/core_plugins.h"
#include "host/core/plugin_args.h"

namespace brenk::host {

Plugin resources_plugin(HostCore&) {
  Plugin p{"resources", {}};
  p.commands["close"] = [](PluginCall& call) {
    auto rid = host::u64_arg(call.request, "rid");
    if (!rid) return fail(call, rid.error);
    fail(call, invalid_resource_text(*rid));
  };
  return p;
}

}  // namespace brenk::host
