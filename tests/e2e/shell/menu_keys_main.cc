// The menu bar in the real window under Xvfb: Ctrl+3, pressed as a real key event, reaches the
// Go menu's "Money" item, and the real page moves to "/money". Exit status 0 when it did.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "shell/menu/app_menu.h"
#include "support/temp_dir.h"

namespace {

using namespace brenk;

// Runs beside the real page: once its own listener is in place it asks for the key, and asks
// again whenever the event arrived before the page's router listened.
constexpr const char* kChecker = R"JS(
const ipc = window.__BRENK_IPC__;
let presses = 0;
function press() {
  presses += 1;
  if (presses > 20) { ipc.invoke("report", { path: location.pathname, presses }); return; }
  ipc.invoke("press_key", {});
}
await ipc.listen("brenk-menu-go", (e) => {
  setTimeout(() => {
    if (location.pathname !== "/money") { press(); return; }
    ipc.invoke("report", {
      payload: e.payload,
      path: location.pathname,
      title: document.getElementById("screen-title").textContent,
    });
  }, 0);
});
press();
)JS";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::filesystem::path dist = argv[1];
  std::filesystem::path artifacts = argv[2];
  std::filesystem::create_directories(artifacts);

  test::PageRun run;
  run.label = "menu keys";
  for (const auto& entry : std::filesystem::directory_iterator(dist)) {
    if (entry.is_regular_file())
      run.files["/" + entry.path().filename().string()] = test::read_file(entry.path());
  }
  std::string& index = run.files["/index.html"];
  auto head_end = index.find("</head>");
  if (head_end == std::string::npos) return 2;
  index.insert(head_end, "<script type=\"module\" src=\"/menu-check.js\"></script>\n");
  run.files["/menu-check.js"] = kChecker;
  run.data_dir = artifacts / "webview";
  run.build_menu = shell::build_app_menu;
  run.on_menu_event = shell::on_menu_event;
  run.invoke = [](host::CommandRequest&& req) {
    if (req.name == "press_key") {
      // A real key press through the X server, sent while the event loop runs.
      std::thread([] { std::system("xdotool key --clearmodifiers ctrl+3"); }).detach();
      req.responder.respond(host::Json(nullptr));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };

  host::Json report = test::run_page(std::move(run));
  std::printf("menu keys report: %s\n", report.dump().c_str());
  bool ok = report.value("payload", "") == "/money" && report.value("path", "") == "/money" &&
            report.value("title", "") == "Money";
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
