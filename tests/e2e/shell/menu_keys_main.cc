// The menu bar in the real window under Xvfb: Ctrl+3, pressed as a real key event, reaches the
// Go menu's "Money" item, and the real page moves to "/money"; Ctrl+Z and Ctrl+Shift+Z, pressed
// in a text field, undo and redo there unless the page takes the key itself. Exit status 0 when
// all of it held.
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

// Each step presses its keys and then Escape; the page reads the fields once the Escape has
// reached it, since the keys before it have all been handled by then.
constexpr const char* kUndoPage = R"HTML(<!doctype html><meta charset="utf-8"><title>undo</title>
<input id="a" type="text"><input id="b" type="text">
<script type="module">
const ipc = window.__BRENK_IPC__;
const a = document.getElementById("a");
const b = document.getElementById("b");
const r = { input_types: [], page_saw: 0 };
for (const f of [a, b]) f.addEventListener("input", (e) => r.input_types.push(f.id + ":" + e.inputType));
// This field does its own undo: the key is the page's.
b.addEventListener("keydown", (e) => {
  if (e.ctrlKey && e.key.toLowerCase() === "z") { r.page_saw += 1; e.preventDefault(); }
});
let marker = null;
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || !marker) return;
  const m = marker;
  marker = null;
  m();
}, true);
const press = (keys) => new Promise((resolve) => { marker = resolve; ipc.invoke("press_keys", { keys: keys }); });
a.focus();
await press("shift+q shift+q");
r.typed = a.value;
await press("ctrl+z");
r.undone = a.value;
await press("ctrl+shift+z");
r.redone = a.value;
b.focus();
await press("shift+q shift+q ctrl+z");
r.page_kept = b.value;
ipc.invoke("report", r);
</script>)HTML";

bool undo_keys(const std::filesystem::path& artifacts) {
  test::PageRun run;
  run.label = "undo keys";
  run.files["/index.html"] = kUndoPage;
  run.data_dir = artifacts / "undo-webview";
  run.build_menu = shell::build_app_menu;
  run.on_menu_event = shell::on_menu_event;
  run.invoke = [](host::CommandRequest&& req) {
    if (req.name != "press_keys") return shell::invoke_handler(std::move(req));
    std::string keys = std::get<host::Json>(req.body).value("keys", "");
    if (keys.find_first_not_of("abcdefghijklmnopqrstuvwxyz+ ") != std::string::npos) keys.clear();
    std::thread([keys] {
      std::system(("xdotool key --clearmodifiers " + keys + " Escape").c_str());
    }).detach();
    req.responder.respond(host::Json(nullptr));
    return true;
  };
  host::Json report = test::run_page(std::move(run));
  std::printf("undo keys report: %s\n", report.dump().c_str());
  return report.value("typed", "") == "QQ" && report.value("undone", "x") == "" &&
         report.value("redone", "") == "QQ" && report.value("page_kept", "") == "QQ" &&
         report.value("page_saw", 0) == 1;
}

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
  ok = undo_keys(artifacts) && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
