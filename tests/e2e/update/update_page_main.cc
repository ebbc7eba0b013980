// The page's program update in the real web view under Xvfb: the page's updates module checks a
// loopback feed, downloads the update signed by the minisign tool, shows "Restart to update",
// and its button installs the update over a scratch copy of the program and asks for the
// restart. The new program then runs and reports its version. Exit status 0 when all passed.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "shell/app_update/updater_plugin.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"
#include "support/update_tools.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>update</title>
<body><script type="module">
import { checkForAppUpdate, updateReady } from "/app_update.js";
const ipc = window.__BRENK_IPC__;
const results = {};
await checkForAppUpdate(() => ({ set: "built-in", bad: 0 }));
results.downloaded = updateReady();
const button = document.querySelector("#update-banner button");
results.banner = !!button && button.textContent === "Restart to update" &&
  document.querySelector("#update-banner span").textContent === "BRENK 1.3.0 is ready.";
if (button) button.click();
// The click's install and restart run on; the shell counts the restart.
for (let i = 0; i < 300 && !(await ipc.invoke("restarted")); i++) await new Promise((r) => setTimeout(r, 100));
results.restarted = await ipc.invoke("restarted");
await ipc.invoke("report", results);
</script>)HTML";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::filesystem::path web = argv[1];
  test::TempDir dir;
  auto keys = test::minisign_keys(dir.path(), "release");
  auto program = dir.path() / "brenk-desktop";
  test::write_file(program, "#!/bin/sh\necho 1.2.0\n");
  ::chmod(program.c_str(), 0755);
  auto update = dir.path() / "update";
  test::write_file(update, "#!/bin/sh\necho 1.3.0\n");
  test::ReleaseFeed feed(keys, update, "1.3.0");
  test::use_service(feed.server().base_url());
  std::filesystem::create_directory(dir.path() / "staging");
  std::filesystem::permissions(dir.path() / "staging", std::filesystem::perms::owner_all);

  std::atomic<int> restarts{0};
  host::Plugin process{"process", {}};
  process.commands["restart"] = [&](host::PluginCall& call) {
    ++restarts;
    host::answer(call, nullptr);
  };
  test::PageRun run;
  run.label = "update";
  run.config.updater.endpoints = {feed.endpoint()};
  run.files["/index.html"] = kPage;
  run.files["/app_update.js"] = test::read_file(web / "app_update.js");
  run.files["/version.json"] = R"({"commit":"0123456789abcdef"})";
  run.data_dir = std::filesystem::path(argv[2]) / "data";
  run.plugins.push_back(
      shell::updater_plugin({keys.public_base64, program, dir.path() / "staging", 1 << 20}));
  run.plugins.push_back(std::move(process));
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "restarted") {
      req.responder.respond(host::Json(restarts.load() > 0));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };

  bool ok = test::all_checks_passed("update", test::run_page(std::move(run)));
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
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
