/*
 * Gathers the five host plugins into one list, in registration order.
 */
#include "shell/plugins.h"

namespace brenk::shell {

std::vector<host::Plugin> make_plugins() {
  return {http_plugin(), opener_plugin(), window_state_plugin(), updater_plugin(),
          process_plugin()};
}

}  // namespace brenk::shell
