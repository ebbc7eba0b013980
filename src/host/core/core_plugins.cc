#include "host/core/core_plugins.h"

namespace brenk::host {

std::vector<Plugin> core_plugins(HostCore& core) { return {event_plugin(core)}; }

}  // namespace brenk::host
