/*
 * Publishes one process-wide updater record rooted in a temporary folder the first time it is
 * needed, and returns the published record's root.
 */
#include "support/published_log.h"

#include <memory>

#include "support/temp_dir.h"
#include "webota/updater_global.h"

namespace brenk::test {

std::filesystem::path published_log_root() {
  if (!webota::updater_global()) {
    static TempDir* dir = new TempDir();  // lives as long as the record
    webota::publish_updater_global(
        std::make_shared<webota::UpdaterGlobal>(dir->path() / "web", nullptr));
  }
  return webota::updater_global()->root;
}

}  // namespace brenk::test
