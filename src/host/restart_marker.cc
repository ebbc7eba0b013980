/*
 * Reads once whether this process was restarted and by which process, then unsets both variables
 * so child processes do not inherit them.
 */
#include <unistd.h>

#include <cstdlib>

#include "common/env.h"
#include "host/backend.h"

namespace brenk::host {

RestartMarker take_restart_marker() {
  RestartMarker marker;
  marker.restarted = env::switch_on(kRestartMarker);
  if (marker.restarted) {
    auto by = parse_stamp(env::value(kRestartedBy).value_or(""));
    // Waiting for itself would never end.
    if (by && by->pid != ::getpid()) marker.by = by;
  }
  ::unsetenv(kRestartMarker);
  ::unsetenv(kRestartedBy);
  return marker;
}

}  // namespace brenk::host
