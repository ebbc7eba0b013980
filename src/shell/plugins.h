// The host plugins, in registration order: http, opener, window-state, updater, process.
#pragma once

#include <vector>

#include "host/app.h"

namespace brenk::shell {

std::vector<host::Plugin> make_plugins();

}  // namespace brenk::shell
