// The host plugins, in registration order: http, opener, window-state, updater, process.
// Each factory lives beside the capability it serves.
#pragma once

#include <cstddef>
#include <vector>

#include "host/app.h"

namespace brenk::shell {

host::Plugin http_plugin();          // net/
std::size_t http_resources_open();   // the HTTP plugin's live request resources
host::Plugin opener_plugin();        // host_plugins/
host::Plugin window_state_plugin();  // host_plugins/
host::Plugin updater_plugin();       // app_update/
host::Plugin process_plugin();       // host_plugins/

std::vector<host::Plugin> make_plugins();

}  // namespace brenk::shell
