/*
 * Resets the shared published updater record between tests, and lays out bundle folders with a
 * manifest in the form the update check leaves them.
 */
#include "support/trial_fixture.h"

#include <nlohmann/json.hpp>

#include "support/published_log.h"
#include "support/temp_dir.h"
#include "webota/trial.h"

namespace brenk::test {

webota::UpdaterGlobal& emptied_published_record() {
  std::filesystem::path root = published_log_root();
  webota::UpdaterGlobal& record = *webota::updater_global();
  std::filesystem::remove_all(root);
  webota::switch_bundle(record, std::nullopt, false);
  record.generation = 0;
  record.trial_running = false;
  record.check_running = false;
  return record;
}

void make_test_bundle(const webota::UpdaterGlobal& record, const std::string& id, bool complete) {
  std::filesystem::path folder = record.root / "b" / id;
  std::filesystem::create_directories(folder);
  // The id has the form "<builtAt>-<commit>". For example, "20000000001000-cccc" gives builtAt
  // 20000000001000 and commit "cccc".
  auto dash = id.find('-');
  // The listed sizes, 3 and 1, match the "<p>" and ";" written below.
  nlohmann::json files = {{"index.html", {{"h", std::string(64, '0')}, {"s", 3}}},
                          {"app.js", {{"h", std::string(64, '1')}, {"s", 1}}}};
  nlohmann::json manifest = {{"v", 1},
                             {"commit", id.substr(dash + 1)},
                             {"builtAt", std::stoull(id.substr(0, dash))},
                             {"minShell", "1.0.0"},
                             {"files", files}};
  write_file(folder / ".brenk-manifest.json", manifest.dump());
  write_file(folder / "index.html", "<p>");
  // When complete is false, the manifest still lists app.js but the file is not written.
  if (complete) write_file(folder / "app.js", ";");
}

}  // namespace brenk::test
