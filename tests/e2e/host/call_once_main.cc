// A page call is carried out at most once, in the real web view under Xvfb: a net_fetch POST with a
// body of 8 KiB (it goes over the "ipc" scheme) whose scheme request fails after the host has
// taken the call reaches the loopback service once. The page's fetch wrapper (web/public/net.js)
// sends it; the bridge then sends the call once more over the message channel with the same id.
// - reload: the page reloads while the service holds the answer back;
// - call lost: the scheme request fails as soon as the host has the call (with the web-process
//   extension, and through the relay without it): the repeat takes the call's answer; through the
//   relay also with an answer of 96 KiB, which arrives as a stream that the relay's repeat cannot
//   take as it comes and so gets whole;
// - answer lost: the request fails in place of the answer: the repeat is refused with a clear
//   error, which the fetch wrapper gives the caller as a network failure instead of sending the
//   request once more through the HTTP plugin.
// Exit status 0 when every check passed.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>call once</title>
<script type="module">
import { installApiInterceptor } from "/net.js";
const params = new URLSearchParams(location.search);
const base = params.get("base");
const mode = params.get("mode");
installApiInterceptor({ baseUrl: base });
const ipc = window.__BRENK_IPC__;
const results = {};
async function check(name, fn) {
  try { results[name] = (await fn()) === true ? true : "failed"; } catch (e) { results[name] = "threw " + (e && e.message ? e.message : JSON.stringify(e)); }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const body = new Uint8Array(8192).fill(120);
if (mode === "reload") {
  if (!sessionStorage.getItem("reloaded")) {
    sessionStorage.setItem("reloaded", "1");
    fetch("/.netlify/functions/slow", { method: "POST", body: body }).catch(() => {});
    // Once the service has the request, the host has taken the call.
    while ((await ipc.invoke("posts")) < 1) await sleep(5);
    location.reload();
  } else {
    // Until well after the service has answered the first page's call.
    await sleep(3000);
    results.reloaded = true;
    await ipc.invoke("report", results);
  }
} else if (mode === "call_lost") {
  await check("answered", async () => {
    const r = await fetch("/.netlify/functions/slow", { method: "POST", body: body });
    return r.status === 200 && (await r.text()) === "slow ok";
  });
  await check("fell_back", async () => ipc.usingMessageFallback() === true);
  await ipc.invoke("report", results);
} else if (mode === "call_lost_large") {
  await check("answered_whole", async () => {
    const r = await fetch("/.netlify/functions/large", { method: "POST", body: body });
    return r.status === 200 && (await r.text()) === "0123456789abcdef".repeat(6144);
  });
  await check("fell_back", async () => ipc.usingMessageFallback() === true);
  await ipc.invoke("report", results);
} else if (mode === "answer_lost") {
  await check("repeat_refused", async () => {
    try {
      await fetch("/.netlify/functions/quick", { method: "POST", body: body });
      return false;
    } catch (e) {
      // A network failure of the request, not sent once more through the HTTP plugin.
      return e instanceof TypeError &&
        /call [0-9a-z]+\.[0-9]+ was carried out already: a call runs at most once$/.test(e.message);
    }
  });
  await check("fell_back", async () => ipc.usingMessageFallback() === true);
  // Later calls go over the message channel.
  await check("later_call", async () => {
    const r = await fetch("/.netlify/functions/quick");
    return r.status === 200 && (await r.text()) === "quick ok";
  });
  await ipc.invoke("report", results);
}
</script>)HTML";

enum class Mode { Reload, CallLost, CallLostLarge, AnswerLost };

bool run_page(const char* label, Mode mode, bool extension, const std::string& net_js,
              const std::filesystem::path& data) {
  test::HttpsServer server([](const test::ReceivedRequest& r) {
    if (r.target.ends_with("/slow") || r.target.ends_with("/large")) {
      std::string body = "slow ok";
      if (r.target.ends_with("/large")) {
        body.clear();
        for (int i = 0; i < 6144; ++i) body += "0123456789abcdef";
      }
      test::ServerReply reply = test::reply(200, {{"content-type", "text/plain"}}, body);
      reply.delay = std::chrono::milliseconds(1500);
      return reply;
    }
    return test::reply(200, {{"content-type", "text/plain"}}, "quick ok");
  });
  test::use_service(server.base_url());
  config::AccessRules rules = test::http_plugin_rules(server.base_url());
  auto posts = [&server](std::string_view path) {
    int n = 0;
    for (const auto& r : server.requests()) {
      if (r.method == "POST" && r.target.ends_with(path) && r.body == std::string(8192, 'x')) ++n;
    }
    return n;
  };

  test::PageRun run;
  run.label = label;
  run.config.service_base_url = server.base_url();
  run.config.access = &rules;
  run.files["/index.html"] = kPage;
  run.files["/net.js"] = net_js;
  const char* name = mode == Mode::Reload          ? "reload"
                     : mode == Mode::CallLost      ? "call_lost"
                     : mode == Mode::CallLostLarge ? "call_lost_large"
                                                   : "answer_lost";
  run.start_path = "/index.html?base=" + server.base_url() + "&mode=" + name;
  run.data_dir = data;
  run.plugins = shell::make_plugins();
  run.web_extension = extension;
  run.ipc_scheme_loss = mode == Mode::CallLost || mode == Mode::CallLostLarge
                            ? host::SchemeLoss::Call
                        : mode == Mode::AnswerLost ? host::SchemeLoss::Answer
                                                   : host::SchemeLoss::None;
  std::atomic<int> net_fetch_calls{0};
  int fallback_notes = 0;
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "posts") {
      req.responder.respond(host::Json(posts("/slow")));
      return true;
    }
    if (req.name == "net_fetch") ++net_fetch_calls;
    if (req.name == "web_note" && !req.raw() &&
        std::get<host::Json>(req.body).value("ev", "") == "ipc_fallback") {
      ++fallback_notes;
    }
    return shell::invoke_handler(std::move(req));
  };
  bool ok = test::all_checks_passed(label, test::run_page(std::move(run)));

  // The POST reaches the service once, and net_fetch runs once for it; in "answer lost" a later
  // GET runs it once more.
  const char* path = mode == Mode::AnswerLost      ? "/quick"
                     : mode == Mode::CallLostLarge ? "/large"
                                                   : "/slow";
  int expected_calls = mode == Mode::AnswerLost ? 2 : 1;
  std::printf("%s POSTs the service saw: %d (expected 1)\n", label, posts(path));
  std::printf("%s net_fetch calls run: %d (expected %d)\n", label, net_fetch_calls.load(),
              expected_calls);
  // After a reload the old page may or may not get its note out before it goes.
  std::printf("%s fallback notes: %d\n", label, fallback_notes);
  return ok && posts(path) == 1 && net_fetch_calls == expected_calls &&
         (mode == Mode::Reload || fallback_notes == 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string net_js = test::read_file(argv[1]);
  std::filesystem::path data = argv[2];
  bool ok = run_page("reload", Mode::Reload, true, net_js, data / "a");
  ok = run_page("call lost", Mode::CallLost, true, net_js, data / "b") && ok;
  ok = run_page("call lost, relay", Mode::CallLost, false, net_js, data / "c") && ok;
  ok = run_page("call lost, relay, large answer", Mode::CallLostLarge, false, net_js, data / "e") &&
       ok;
  ok = run_page("answer lost", Mode::AnswerLost, true, net_js, data / "d") && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
