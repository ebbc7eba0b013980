#include "shell/plugins.h"

namespace brenk::shell {

host::Plugin process_plugin() { return {"process", {}}; }

}  // namespace brenk::shell
