// The page's fetch wrapper in the real web view under Xvfb: calls to the service's functions
// come back through net_fetch (large answers while their bodies still arrive, over either
// channel), a streamed request, a body cut short on the bridge's way and, once the shell answers
// that it lacks net_fetch, every request come back through the HTTP plugin. Exit status 0 when
// all passed.
#include <atomic>
#include <cstdio>
#include <filesystem>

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
}
await window.__BRENK_IPC__.invoke("report", results);
</script>)HTML";

test::ServerReply route(const test::ReceivedRequest& r, std::atomic<int>& cuts) {
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path.ends_with("/large")) return test::reply(200, {}, std::string(1000000, 'L'));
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

// One page load; `bridge` false makes the shell answer that it lacks net_fetch.
bool run_page(const char* label, bool bridge, const std::string& net_js,
              const std::filesystem::path& data) {
  std::atomic<int> cuts{0};
  test::HttpsServer server([&cuts](const test::ReceivedRequest& r) { return route(r, cuts); });
  test::use_service(server.base_url());
  config::AccessRules rules = test::http_plugin_rules(server.base_url());
  test::PageRun run;
  run.label = label;
  run.config.service_base_url = server.base_url();
  run.config.access = &rules;
  run.files["/index.html"] = kPage;
  run.files["/net.js"] = net_js;
  run.start_path = "/index.html?base=" + server.base_url() + (bridge ? "&bridge=1" : "");
  run.data_dir = data;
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
  // server twice; without it, only the first attempt reaches the shell.
  int expected = bridge ? 7 : 1;
  std::size_t requests = bridge ? 9 : 7;
  std::printf("%s net_fetch calls: %d (expected %d), requests %zu (expected %zu)\n", label,
              net_fetch_calls.load(), expected, server.requests().size(), requests);
  return ok && net_fetch_calls == expected && server.requests().size() == requests;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string net_js = test::read_file(argv[1]);
  std::filesystem::path data = argv[2];
  bool ok = run_page("bridge", true, net_js, data / "a");
  ok = run_page("plugin", false, net_js, data / "b") && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
