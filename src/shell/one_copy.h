// One running program per user: a second start hands over to the running copy on the session
// bus, and every copy holds the lock on its web-bundle root for its whole life, so two copies
// never read and write the same state even without a bus.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "host/backend.h"

namespace brenk::shell {

// Exit status of a copy that finds the web-bundle root locked by another.
inline constexpr int kAnotherCopyRuns = 75;
// How long a restarted copy waits for the root to be let go of once the copy that started it has
// ended (from the start when that copy is not known): longer means another copy holds it.
inline constexpr std::chrono::seconds kRestartWait{30};

// Claims the bus name and locks `root` before anything under it is read or written; a restarted
// copy first waits for the copy that started it to end, however long it takes to save its state,
// then locks and takes the name over. None when this copy is to run; otherwise the status to exit
// with (0 after handing over, kAnotherCopyRuns with one line on standard error when the root is
// locked). A root that cannot be locked for any other reason is said on standard error and the
// copy runs; without a usable root only the bus guards.
std::optional<int> claim_one_copy(host::Backend& backend, const std::string& identifier,
                                  const std::optional<std::filesystem::path>& root,
                                  const host::RestartMarker& restart,
                                  std::chrono::milliseconds restart_wait = kRestartWait);

}  // namespace brenk::shell
