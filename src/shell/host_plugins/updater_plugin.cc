#include "shell/plugins.h"

namespace brenk::shell {

host::Plugin updater_plugin() { return {"updater", {}}; }

}  // namespace brenk::shell
