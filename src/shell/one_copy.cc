#include "shell/one_copy.h"

#include <cstdio>
#include <variant>

#include "common/folder_lock.h"
#include "common/process_stamp.h"

namespace brenk::shell {

std::optional<int> claim_one_copy(host::Backend& backend, const std::string& identifier,
                                  const std::optional<std::filesystem::path>& root,
                                  const host::RestartMarker& restart,
                                  std::chrono::milliseconds restart_wait) {
  bool restarted = restart.restarted;
  // The old copy still holds the name while it ends: a restarted copy must not hand over to it.
  if (!restarted && !backend.become_primary(identifier, false)) return 0;
  // It saves its state as it ends, some of it outside the root: nothing is read before it has.
  if (restart.by) wait_until_ended(*restart.by);
  if (root) {
    auto lock = lock_folder(*root, restarted ? restart_wait : std::chrono::milliseconds(0));
    if (auto* error = std::get_if<FolderLockError>(&lock)) {
      if (error->busy) {
        std::fprintf(stderr,
                     "brenk: another copy of BRENK is running for this user (%s); exiting\n",
                     error->text.c_str());
        return kAnotherCopyRuns;
      }
      std::fprintf(stderr, "brenk: no guard against a second copy: %s\n", error->text.c_str());
    } else {
      // Released only when the process is gone, so nothing during its exit races a new copy.
      std::move(std::get<FolderLock>(lock)).hold_until_exit();
    }
  }
  if (restarted && !backend.become_primary(identifier, true)) return 0;
  return std::nullopt;
}

}  // namespace brenk::shell
