// The page's fetch wrapper in the real web view under Xvfb: calls to the service's functions
// come back through net_fetch (large answers while their bodies still arrive, over either
// channel, with and without the web-process extension), a streamed request, a body cut short on
// the bridge's way (net_fetch fails with the HTTP client's words) and, once the shell answers
// that it lacks net_fetch, every request come back through the HTTP plugin. A page that reloads
// while a body streams to it and while a POST waits for its head stops both exchanges, and one
// that reloads while it streams a body through the HTTP plugin stops that exchange. Exit status 0
// when all passed.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>net</title>
<script type="module">
import { installApiInterceptor } from "/net.js";
const params = new URLSearchParams(location.search);
const base = params.get("base");
installApiInterceptor({ baseUrl: base });
const results = {};
async function check(name, fn) {
  try { results[name] = (await fn()) === true ? true : "failed"; } catch (e) { results[name] = "threw " + (e && e.message ? e.message : JSON.stringify(e)); }
}
await check("relative_json", async () => {
  const r = await fetch("/.netlify/functions/ok?x=1");
  return r.status === 200 && r.headers.get("content-type") === "application/json" && (await r.json()).ok === true;
});
await check("absolute_post", async () => {
  const r = await fetch(base + "/.netlify/functions/echo", { method: "POST", body: "hello", headers: { "X-A": "1" } });
  const j = await r.json();
  return j.method === "POST" && j.body === "hello" && j.a === "1";
});
await check("status_404", async () => { const r = await fetch("/.netlify/functions/missing"); return r.status === 404 && (await r.text()) === "gone"; });
await check("no_body_204", async () => { const r = await fetch("/.netlify/functions/empty"); return r.status === 204 && r.body === null; });
await check("stream", async () => {
  const r = await fetch("/.netlify/functions/echo", { method: "POST", body: '{"stream" : true}' });
  return (await r.json()).body === '{"stream" : true}';
});
const sameBytes = async (r, n, letter) => {
  const b = new Uint8Array(await r.arrayBuffer());
  return r.status === 200 && b.length === n && b.every((x) => x === letter.charCodeAt(0));
};
await check("large", async () => sameBytes(await fetch("/.netlify/functions/large"), 1000000, "L"));
await check("large_post", async () =>
  sameBytes(await fetch("/.netlify/functions/large", { method: "POST", body: new Uint8Array(5000) }), 1000000, "L"));
// The first answer breaks off mid-body: the same request goes once more through the plugin.
if (params.get("bridge")) {
  await check("cut_then_plugin", async () => sameBytes(await fetch("/.netlify/functions/cut"), 300000, "c"));
  // A streamed body that breaks off fails net_fetch with the HTTP client's description, as the
  // command's error, over either channel (a large payload goes over the scheme).
  for (const [name, payload] of [["cut_error_message", 0], ["cut_error_scheme", 5000]]) {
    await check(name, async () => {
      try {
        await window.__BRENK_IPC__.invoke("net_fetch", new Uint8Array(payload), { headers: {
          "x-brenk-url": base + "/.netlify/functions/cut-always", "x-brenk-method": "POST" } });
        return "answered";
      } catch (e) {
        return e === params.get("cut_error") || "rejected with " + (e instanceof Error ? "Error " + e.message : JSON.stringify(e));
      }
    });
  }
}
await window.__BRENK_IPC__.invoke("report", results);
</script>)HTML";

// Starts a body without end (a message call, its answer by ticket) and a POST whose head does not
// come (over the scheme), both through net_fetch (straight, so that no failure sends them once
// more through the HTTP plugin), and reloads while they are under way; the page loaded again
// reports.
constexpr const char* kReloadPage =
    R"HTML(<!doctype html><meta charset="utf-8"><title>reload</title>
<script type="module">
const base = new URLSearchParams(location.search).get("base");
const ipc = window.__BRENK_IPC__;
const netFetch = (fn, payload) => ipc.invoke("net_fetch", new Uint8Array(payload), { headers: {
  "x-brenk-url": base + "/.netlify/functions/" + fn, "x-brenk-method": payload ? "POST" : "GET" } });
if ((await ipc.invoke("page_loads", {})) > 1) {
  await ipc.invoke("report", { reloaded: true });
} else {
  netFetch("endless", 0).catch(() => {});
  netFetch("slow-head", 5000).catch(() => {});
  while (!(await ipc.invoke("both_under_way", {}))) await new Promise((r) => setTimeout(r, 20));
  location.reload();
}
</script>)HTML";

// Streams a body without end through the HTTP plugin, reads it twenty times and reloads; the page
// loaded again reports.
constexpr const char* kPluginReloadPage =
    R"HTML(<!doctype html><meta charset="utf-8"><title>plugin reload</title>
<script type="module">
const base = new URLSearchParams(location.search).get("base");
const ipc = window.__BRENK_IPC__;
if ((await ipc.invoke("page_loads", {})) > 1) {
  await ipc.invoke("report", { reloaded: true });
} else {
  const rid = await ipc.invoke("plugin:http|fetch", {
    method: "GET", url: base + "/.netlify/functions/endless", headers: [], data: null });
  const head = await ipc.invoke("plugin:http|fetch_send", { rid: rid });
  for (let i = 0; i < 20; ++i) await ipc.invoke("plugin:http|fetch_read_body", { rid: head.rid });
  location.reload();
}
</script>)HTML";

test::ServerReply route(const test::ReceivedRequest& r, std::atomic<int>& cuts) {
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path.ends_with("/large")) return test::reply(200, {}, std::string(1000000, 'L'));
  if (path.ends_with("/cut-always")) {
    return {"HTTP/1.1 200 OK\r\ncontent-length: 300000\r\n\r\n" + std::string(100000, 'c'),
            {},
            false,
            false,
            true};
  }
  if (path.ends_with("/cut")) {
    if (cuts++ > 0) return test::reply(200, {}, std::string(300000, 'c'));
    return {"HTTP/1.1 200 OK\r\ncontent-length: 300000\r\n\r\n" + std::string(100000, 'c'),
            {},
            false,
            false,
            true};
  }
  if (path.ends_with("/ok")) {
    return {"HTTP/1.0 200 OK\r\ncontent-type: application/json\r\n\r\n{\"ok\":true}",
            {},
            false,
            false,
            true};
  }
  if (path.ends_with("/empty")) return {"HTTP/1.1 204 No Content\r\n\r\n"};
  if (path.ends_with("/echo")) {
    std::string a;
    for (const auto& [n, v] : r.headers) {
      if (n == "X-A" || n == "x-a") a = v;
    }
    return test::reply(200, {{"content-type", "application/json"}},
                       host::Json{{"method", r.method}, {"body", r.body}, {"a", a}}.dump());
  }
  return test::reply(404, {}, "gone");
}

// The error text of a net_fetch of `url` from the shell itself.
std::string fetch_error(const std::string& url) {
  auto answered = std::make_shared<std::promise<host::Answer>>();
  host::CommandRequest req;
  req.name = "net_fetch";
  req.body = host::Json(nullptr);
  req.headers = test::bridge_headers(url);
  req.app = &test::test_app();
  req.responder =
      host::Responder([answered](host::Answer a) { answered->set_value(std::move(a)); });
  shell::invoke_handler(std::move(req));
  auto answer = answered->get_future().get();
  auto* error = std::get_if<host::ErrorAnswer>(&answer);
  return error ? error->value.get<std::string>() : "<answered>";
}

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

// One page load; `bridge` false makes the shell answer that it lacks net_fetch.
bool run_page(const char* label, bool bridge, bool extension, const std::string& net_js,
              const std::filesystem::path& data) {
  std::atomic<int> cuts{0};
  test::HttpsServer server([&cuts](const test::ReceivedRequest& r) { return route(r, cuts); });
  test::use_service(server.base_url());
  // What the HTTP client says of a body cut short, which the page must see as the error.
  std::string cut_error = fetch_error(server.base_url() + "/.netlify/functions/cut-always");
  config::AccessRules rules = test::http_plugin_rules(server.base_url());
  test::PageRun run;
  run.label = label;
  run.config.service_base_url = server.base_url();
  run.config.access = &rules;
  run.files["/index.html"] = kPage;
  run.files["/net.js"] = net_js;
  run.start_path = "/index.html?base=" + server.base_url() + (bridge ? "&bridge=1" : "") +
                   "&cut_error=" + percent_encoded(cut_error);
  run.data_dir = data;
  run.web_extension = extension;
  run.plugins = shell::make_plugins();

  std::atomic<int> net_fetch_calls{0};
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "net_fetch") {
      ++net_fetch_calls;
      if (!bridge) return false;
    }
    return shell::invoke_handler(std::move(req));
  };
  bool ok = test::all_checks_passed(label, test::run_page(std::move(run)));
  // With the bridge every call but the streamed one uses net_fetch, and the cut one goes to the
  // server twice, besides the direct calls of a cut body; without it, only the first attempt
  // reaches the shell.
  int expected = bridge ? 9 : 1;
  std::size_t requests = bridge ? 12 : 8;
  std::printf("%s net_fetch calls: %d (expected %d), requests %zu (expected %zu)\n", label,
              net_fetch_calls.load(), expected, server.requests().size(), requests);
  return ok && net_fetch_calls == expected && server.requests().size() == requests;
}

// A page that reloads while the exchanges it started are under way (at least `exchanges` of them):
// once the new page is there, the server sees every connection close, no more of the body is
// made and no resource of the HTTP plugin is left.
bool run_reload(const char* label, const char* page, int exchanges, bool extension,
                const std::filesystem::path& data) {
  std::atomic<std::uint64_t> made{0};
  std::atomic<bool> waiting{false};
  test::HttpsServer server([&](const test::ReceivedRequest& r) -> test::ServerReply {
    if (r.target.ends_with("/slow-head")) {
      waiting = true;
      test::ServerReply out = test::reply(200, {}, "late");
      out.delay = std::chrono::seconds(60);
      return out;
    }
    // Slow enough that it would not end on its own within the test.
    test::ServerReply out{"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n"};
    out.chunks = [&made] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      made += 64 << 10;
      return std::string(64 << 10, 'e');
    };
    return out;
  });
  test::use_service(server.base_url());
  config::AccessRules rules = test::http_plugin_rules(server.base_url());
  test::PageRun run;
  run.label = label;
  run.config.service_base_url = server.base_url();
  run.config.access = &rules;
  run.files["/reload.html"] = page;
  run.start_path = "/reload.html?base=" + server.base_url();
  run.data_dir = data;
  run.web_extension = extension;
  run.plugins = shell::make_plugins();
  int loads = 0;
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "page_loads") {
      req.responder.respond(host::Json(++loads));
      return true;
    }
    if (req.name == "both_under_way") {
      // The body is under way once more has come than the first answer held.
      req.responder.respond(host::Json(waiting && made > (1u << 20)));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };
  bool reported = test::all_checks_passed(label, test::run_page(std::move(run)));
  bool closed = false;
  for (int i = 0; i < 1000 && !closed; ++i) {
    // (A call over the scheme that WebKit stops as the reload begins may be sent once more as a
    // message: its connection closes too.)
    closed = server.connections() >= exchanges && server.closed() == server.connections();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::uint64_t at_end = made;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::size_t resources = shell::http_resources_open();
  std::printf(
      "%s connections closed: %d of %d; body made %llu, 0.5 s later %llu more; "
      "plugin resources open: %zu\n",
      label, server.closed(), server.connections(), static_cast<unsigned long long>(at_end),
      static_cast<unsigned long long>(made - at_end), resources);
  return reported && closed && made == at_end && resources == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string net_js = test::read_file(argv[1]);
  std::filesystem::path data = argv[2];
  bool ok = run_page("bridge", true, true, net_js, data / "a");
  ok = run_page("bridge without extension", true, false, net_js, data / "c") && ok;
  ok = run_page("plugin", false, true, net_js, data / "b") && ok;
  ok = run_reload("reload", kReloadPage, 2, true, data / "d") && ok;
  ok = run_reload("reload without extension", kReloadPage, 2, false, data / "e") && ok;
  ok = run_reload("plugin reload", kPluginReloadPage, 1, true, data / "f") && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
