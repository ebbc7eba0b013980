// The host's own command groups ("plugin:event|listen", ...). Each group lives in a file of its
// own here and is listed once in core_plugins.cc; adding a group means adding its factory there.
#pragma once

#include <vector>

#include "host/app.h"

namespace brenk::host {

class HostCore;

Plugin event_plugin(HostCore& core);
Plugin webview_plugin(HostCore& core);
Plugin app_plugin(HostCore& core);
Plugin window_plugin(HostCore& core);
Plugin path_plugin(HostCore& core);
Plugin resources_plugin(HostCore& core);
Plugin image_plugin(HostCore& core);
Plugin menu_plugin(HostCore& core);
Plugin tray_plugin(HostCore& core);

// Every core group, in the order the host registers them (before the application's plugins).
std::vector<Plugin> core_plugins(HostCore& core);

}  // namespace brenk::host
