#include <cstdlib>

#include "common/env.h"
#include "host/backend.h"

namespace brenk::host {

bool take_restart_marker() {
  bool on = env::switch_on(kRestartMarker);
  ::unsetenv(kRestartMarker);
  return on;
}

}  // namespace brenk::host
