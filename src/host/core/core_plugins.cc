/*
 * Calls each core group's factory once and returns the groups in this order, event first, tray
 * last.
 */
#include "host/core/core_plugins.h"

namespace brenk::host {

std::vector<Plugin> core_plugins(HostCore& core) {
  return {event_plugin(core),  webview_plugin(core), app_plugin(core),
          window_plugin(core), path_plugin(core),    resources_plugin(core),
          image_plugin(core),  menu_plugin(core),    tray_plugin(core)};
}

}  // namespace brenk::host
