#include "shell/plugins.h"

namespace brenk::shell {

std::vector<host::Plugin> make_plugins() {
  std::vector<host::Plugin> plugins;
  for (const char* name : {"http", "opener", "window-state", "updater", "process"}) {
    plugins.push_back(host::Plugin{name, {}});
  }
  return plugins;
}

}  // namespace brenk::shell
