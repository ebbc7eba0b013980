#include "shell/plugins.h"

namespace brenk::shell {

host::Plugin window_state_plugin() { return {"window-state", {}}; }

}  // namespace brenk::shell
