#include "shell/plugins.h"

namespace brenk::shell {

host::Plugin http_plugin() { return {"http", {}}; }

}  // namespace brenk::shell
