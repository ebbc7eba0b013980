// The page's program update in the real web view under Xvfb, in a fresh home as a new user has
// it (umask 022): the window opens first, so the web view has made its cache folder under the
// identifier before anything is downloaded. The page's updates module then checks a loopback
// feed, downloads the update signed by the minisign tool into the updater's own folder, shows
// "Restart to update", and its button installs the update over a scratch copy of the program and
// asks for the restart. The restarted run, in the same home, removes the downloads that earlier
// runs and versions left. Exit status 0 when all passed.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/support/page_harness.h"
#include "shell/app_update/updater_plugin.h"
#include "shell/dispatcher.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"
#include "support/update_tools.h"

namespace {

using namespace brenk;
namespace fs = std::filesystem;

// Waits until the web view has made its cache folder, as it does for every window.
constexpr const char* kWaitForWebViewCache = R"JS(
const ipc = window.__BRENK_IPC__;
const results = {};
let folders = await ipc.invoke("cache_folders");
for (let i = 0; i < 300 && !folders.webview; i++) {
  await new Promise((r) => setTimeout(r, 100));
  folders = await ipc.invoke("cache_folders");
}
results.webview_cache_first = folders.webview && folders.identifier_mode === "755";
)JS";

constexpr const char* kPageTop = R"HTML(<!doctype html><meta charset="utf-8"><title>update</title>
<body><script type="module">
import { checkForAppUpdate, updateReady } from "/app_update.js";
)HTML";

constexpr const char* kUpdate = R"JS(
await checkForAppUpdate(() => ({ set: "built-in", bad: 0 }));
results.downloaded = updateReady();
// The module keeps a failed download's reason to itself: ask once more to show it.
if (!results.downloaded) {
  results.download_error = await ipc.invoke("plugin:updater|download", {}).then(
    () => "none", (e) => String((e && e.message) || e));
}
results.download_waits = await ipc.invoke("download_waits");
const button = document.querySelector("#update-banner button");
results.banner = !!button && button.textContent === "Restart to update" &&
  document.querySelector("#update-banner span").textContent === "BRENK 1.3.0 is ready.";
if (button) button.click();
// The click's install and restart run on; the shell counts the restart.
for (let i = 0; i < 300 && !(await ipc.invoke("restarted")); i++) await new Promise((r) => setTimeout(r, 100));
results.restarted = await ipc.invoke("restarted");
await ipc.invoke("report", results);
</script>)JS";

// The clean-up at start runs off the main thread: the page waits for it.
constexpr const char* kRestarted = R"JS(
let left = await ipc.invoke("leftovers");
for (let i = 0; i < 300 && left; i++) {
  await new Promise((r) => setTimeout(r, 100));
  left = await ipc.invoke("leftovers");
}
results.earlier_downloads_removed = !left;
await ipc.invoke("report", results);
</script>)JS";

std::string mode_text(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%o", st.st_mode & 07777);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  fs::path web = argv[1];
  // A fresh home in the artifacts, kept for a look after a failure.
  ::umask(022);
  fs::path home = fs::path(argv[2]) / "home";
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) ::unsetenv(name);

  test::TempDir dir;
  auto keys = test::minisign_keys(dir.path(), "release");
  auto program = dir.path() / "brenk-desktop";
  test::write_file(program, "#!/bin/sh\necho 1.2.0\n");
  ::chmod(program.c_str(), 0755);
  auto update = dir.path() / "update";
  test::write_file(update, "#!/bin/sh\necho 1.3.0\n");
  test::ReleaseFeed feed(keys, update, "1.3.0");
  test::use_service(feed.server().base_url());

  auto config = config::make_built_in_config();
  config.updater.endpoints = {feed.endpoint()};
  fs::path identifier_folder = home / ".cache" / config.identifier;
  fs::path area = identifier_folder / "updates";
  // A download left by an earlier run, and one that an earlier version left beside the web
  // view's cache; planted before the restart.
  fs::path earlier_run = area / "app-update-earlier",
           earlier_version = identifier_folder / "app-update-legacy";

  std::atomic<int> restarts{0};
  auto make_run = [&](const std::string& label, const std::string& page) {
    host::Plugin process{"process", {}};
    process.commands["restart"] = [&](host::PluginCall& call) {
      ++restarts;
      host::answer(call, nullptr);
    };
    test::PageRun run;
    run.label = label;
    run.config = config;
    run.files["/index.html"] = page;
    run.files["/app_update.js"] = test::read_file(web / "app_update.js");
    run.files["/version.json"] = R"({"commit":"0123456789abcdef"})";
    // The default download area: the user's cache folder.
    run.plugins.push_back(shell::updater_plugin({keys.public_base64, program, {}, 1 << 20}));
    run.plugins.push_back(std::move(process));
    run.invoke = [&](host::CommandRequest&& req) {
      if (req.name == "restarted") {
        req.responder.respond(host::Json(restarts.load() > 0));
      } else if (req.name == "cache_folders") {
        req.responder.respond(
            host::Json{{"webview", fs::is_directory(identifier_folder / "webview")},
                       {"identifier_mode", mode_text(identifier_folder)}});
      } else if (req.name == "download_waits") {
        // One download folder holding the update, in an area only the user may enter.
        int downloads = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(area, ec))
          downloads += entry.path().filename().string().starts_with("app-update-") &&
                       fs::is_regular_file(entry.path() / "update");
        req.responder.respond(host::Json(mode_text(area) == "700" && downloads == 1));
      } else if (req.name == "leftovers") {
        req.responder.respond(host::Json(fs::exists(earlier_run) || fs::exists(earlier_version)));
      } else {
        return shell::invoke_handler(std::move(req));
      }
      return true;
    };
    return run;
  };

  bool ok = test::all_checks_passed(
      "update",
      test::run_page(make_run("update", std::string(kPageTop) + kWaitForWebViewCache + kUpdate)));
  std::string version = test::program_output(program);
  std::printf("update program now reports: %s", version.c_str());
  ok = ok && version == "1.3.0\n";
  // The check carried the page's build commit and the bad-bundle count.
  bool headers = false;
  for (const auto& r : feed.server().requests()) {
    if (!r.target.starts_with("/feed")) continue;
    int found = 0;
    for (const auto& [name, value] : r.headers) {
      if (name == "x-brenk-web" && value == "0123456") ++found;
      if (name == "x-brenk-web-bad" && value == "0") ++found;
    }
    headers = found == 2;
  }
  std::printf("update feed headers: %s\n", headers ? "ok" : "missing");
  ok = ok && headers;

  // The restarted program, in the same home.
  test::write_file(earlier_run / "update", "old");
  test::write_file(earlier_version / "update", "older");
  ok = test::all_checks_passed(
           "restarted",
           test::run_page(
               make_run("restarted", std::string(kPageTop) + kWaitForWebViewCache + kRestarted))) &&
       ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
