// The page's update start in the real web view under Xvfb: `web_status`, then one
// `web_update_check` against a signed feed on loopback; the shell stages the bundle, the page
// receives "brenk-web-staged" and notes "staged_seen". Exit status 0 when all passed.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "common/read_file.h"
#include "e2e/support/page_harness.h"
#include "http/http_client.h"
#include "support/web_feed_fixture.h"
#include "webota/bundle_state.h"
#include "webota/updater_global.h"

namespace {

using namespace brenk;

// The listener polls web_log with no bound; if the note never appears, the harness time-out of 60
// s by default ends the process. The second startDesktopUpdates call checks that only one update
// check is made.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>updates</title>
<script type="module">
const ipc = window.__BRENK_IPC__;
const results = {};
const before = await ipc.invoke("web_status");
results.status_before = before.running === "built-in" && before.waiting === null &&
  JSON.stringify(Object.keys(before)) ===
  '["running","shell","waiting","on_trial","current","bad","gen","last_bad_reason"]';
await ipc.listen("brenk-web-staged", async (e) => {
  results.payload = /^staged 1795466060999-e2e0commi \(1 new files\)$/.test(e.payload) || e.payload;
  // The module's own listener writes its note without waiting: look for it in the log.
  for (;;) {
    const log = await ipc.invoke("web_log", { lines: 50 });
    if (log.some((r) => r.ev === "page_staged_seen" && r.d.detail === "waiting for return")) break;
  }
  results.staged_seen = true;
  const after = await ipc.invoke("web_status");
  results.status_after = after.waiting === "1795466060999-e2e0commi";
  await ipc.invoke("report", results);
});
const updates = await import("/updates.js");
updates.startDesktopUpdates();
updates.startDesktopUpdates();  // only the first call acts
</script>)HTML";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path web = argv[1];
  test::WebFeedFixture feed;
  test::FileSet files = feed.built_in_files();
  files["index.html"] = "<!doctype html><title>from the bundle</title>";
  // The page and the state check below both expect the id "1795466060999-e2e0commi" from this
  // publish.
  feed.publish(files, 1795466060999, "e2e0commit");

  // The updater fetches from the fixture's base, and the shared HTTP client trusts the fixture's
  // CA so its loopback TLS server is accepted.
  setenv("BRENK_WEB_OTA_BASE", feed.base.c_str(), 1);
  http::ClientSettings settings;
  settings.ca_file = feed.settings.ca_file;
  http::shared_http_client().set_settings(settings);
  webota::publish_updater_global(feed.record);

  test::PageRun run;
  run.label = "web-staged";
  // Bundles are verified against the fixture's key, so the staged bundle from this feed is
  // accepted.
  run.config.web_bundle_key = feed.key.public_base64;  // the test build's key
  run.data_dir = feed.dir.path() / "data";
  run.files["/index.html"] = kPage;
  for (const char* name : {"updates.js", "app_update.js", "notes.js"}) {
    run.files[std::string("/") + name] = brenk::read_file(web / name).value_or("");
  }
  host::Json report = test::run_page(std::move(run));
  bool ok = test::all_checks_passed("web-staged", report);

  // Read from disk after the window has closed: the bundle must be staged as the trial, not yet
  // launched, and complete.
  webota::State state = webota::load_state(feed.root);
  bool staged = state.trial == "1795466060999-e2e0commi" && !state.trial_launched &&
                webota::bundle_is_complete(*feed.record, *state.trial);
  std::printf("web-staged state: %s\n", staged ? "ok" : webota::state_text(state).c_str());
  // Passes only when both the page's checks and the on-disk state hold.
  return ok && staged ? 0 : 1;
}
