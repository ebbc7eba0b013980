#include "shell/plugins.h"

namespace brenk::shell {

host::Plugin opener_plugin() { return {"opener", {}}; }

}  // namespace brenk::shell
