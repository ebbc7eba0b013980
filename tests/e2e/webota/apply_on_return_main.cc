// The page's apply on return in the real web view under Xvfb, with the page's clock moved on by
// the test: a return after five minutes away with unsaved work holds the apply ("apply_held");
// the next such return without it calls web_apply, notes "apply_on_return" and reloads the page.
// Exit status 0 when all passed.
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "common/read_file.h"
#include "e2e/support/page_harness.h"

namespace {

using namespace brenk;
using host::Json;

// Date.now is shifted by offset, so away(300000) fakes five minutes away: blur, then 300000 ms
// added, then focus. The first load has no "applied" entry and drives both returns, saving its
// results in sessionStorage. That storage survives the apply's reload in the same tab, so the
// reloaded page takes the else branch, adds its checks and reports.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>return</title>
<script type="module">
const ipc = window.__BRENK_IPC__;
let offset = 0;
const realNow = Date.now;
Date.now = () => realNow() + offset;
const updates = await import("/updates.js");
const away = (ms) => {
  window.dispatchEvent(new Event("blur"));
  offset += ms;
  window.dispatchEvent(new Event("focus"));
};
if (sessionStorage.getItem("applied") === null) {
  await updates.startDesktopUpdates();
  const results = { in_front: document.hasFocus() };
  updates.setUnsavedWork(true);
  away(300000);
  results.held = (await ipc.invoke("wait_for_note", { ev: "apply_held" })) === "unsaved work";
  results.not_applied_while_held = !(await ipc.invoke("counts")).web_apply;
  updates.setUnsavedWork(false);
  sessionStorage.setItem("applied", JSON.stringify(results));
  away(300000);
} else {
  const results = JSON.parse(sessionStorage.getItem("applied"));
  const counts = await ipc.invoke("counts");
  // Only the apply reloads the page; its note, posted before the reload, has arrived.
  results.applied_once_and_reloaded = counts.web_apply === 1 || counts;
  results.noted_before_reload = counts.apply_on_return === 1 || counts;
  await ipc.invoke("report", results);
}
</script>)HTML";

// The shell's side, standing in for the updater: a staged bundle waits, web_apply answers true.
class FakeShell {
 public:
  // Every command takes the mutex because counts_, notes_ and waiters_ are shared across calls.
  // Each command name is counted, and web_note also counts its event, so counts holds keys such as
  // "web_apply" and "apply_on_return". A raw-bytes body would make std::get throw.
  bool invoke(host::CommandRequest&& req) {
    std::lock_guard lock(mutex_);
    ++counts_[req.name];
    const Json& args = std::get<Json>(req.body);
    if (req.name == "web_status") {
      // A canned status with a bundle waiting, so a return has something to apply.
      req.responder.respond(Json{{"running", "1795466060999-e2e0commi"},
                                 {"waiting", "1795466061999-e2e1commi"},
                                 {"gen", 0},
                                 {"bad", {"a", "b"}}});
    } else if (req.name == "web_apply") {
      req.responder.respond(Json(true));
    } else if (req.name == "web_note") {
      std::string ev = args.value("ev", "");
      ++counts_[ev];
      // Only the latest detail for each event is kept; a note without one stores null.
      notes_[ev] = args.contains("detail") ? args["detail"] : Json(nullptr);
      req.responder.respond(Json(nullptr));
      // A note recorded here can release a wait_for_note that arrived before it.
      answer_waiters();
    } else if (req.name == "wait_for_note") {
      // The responder is held until a note with this event exists. If the note is already there,
      // it is answered at once.
      waiters_.emplace_back(args.value("ev", ""), std::move(req.responder));
      answer_waiters();
    } else if (req.name == "counts") {
      req.responder.respond(Json(counts_));
    } else {
      req.responder.respond(Json(nullptr));
    }
    return true;
  }

 private:
  // Answers and removes each waiter whose event has been noted; the rest wait on.
  void answer_waiters() {
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      auto note = notes_.find(it->first);
      if (note == notes_.end()) {
        ++it;
        continue;
      }
      it->second.respond(note->second);
      it = waiters_.erase(it);
    }
  }

  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::map<std::string, Json> notes_;
  std::vector<std::pair<std::string, host::Responder>> waiters_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path web = argv[1];
  const std::filesystem::path artifacts = argv[2];
  FakeShell shell;
  test::PageRun run;
  run.label = "apply-on-return";
  run.data_dir = artifacts / "data";
  run.files["/index.html"] = kPage;
  // A missing file is served as an empty module.
  for (const char* name : {"updates.js", "app_update.js", "notes.js"})
    run.files[std::string("/") + name] = brenk::read_file(web / name).value_or("");
  // Every command, known or not, goes to FakeShell, which answers it and returns true.
  run.invoke = [&](host::CommandRequest&& req) { return shell.invoke(std::move(req)); };
  bool ok = test::all_checks_passed("apply-on-return", test::run_page(std::move(run)));
  return ok ? 0 : 1;
}
