// Keepalive requests through the page's fetch wrapper (web/public/net.js), in the real web view
// under Xvfb: two POSTs of 100 and 5,000 bytes sent from a "pagehide" handler as the page reloads
// reach the loopback service once each, although the page is gone before their answers come
// (through the web-process extension, and through the relay without it). A keepalive body of
// 64 KiB goes out; one byte more makes the fetch fail with a TypeError that says why, and nothing
// is sent. Exit status 0 when every check passed.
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

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>keepalive</title>
<script type="module">
import { installApiInterceptor } from "/net.js";
const base = new URLSearchParams(location.search).get("base");
installApiInterceptor({ baseUrl: base });
const ipc = window.__BRENK_IPC__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const send = (size, body) =>
  fetch("/.netlify/functions/beacon?n=" + size, { method: "POST", keepalive: true, body: body });
if (!sessionStorage.getItem("reloaded")) {
  const results = {};
  results.limit_sent = await send(65536, new Uint8Array(65536).fill(99)).then((r) => r.status === 200, (e) => "threw " + e.message);
  results.over_limit_refused = await send(65537, new Uint8Array(65537).fill(99)).then(
    () => "answered",
    (e) => (e instanceof TypeError && /at most 65536 bytes/.test(e.message)) || "threw " + e.message);
  sessionStorage.setItem("results", JSON.stringify(results));
  sessionStorage.setItem("reloaded", "1");
  window.addEventListener("pagehide", () => {
    send(100, "a".repeat(100));
    send(5000, new Uint8Array(5000).fill(98));
  });
  location.reload();
} else {
  const results = JSON.parse(sessionStorage.getItem("results"));
  // Until both have come, then long enough for a second copy of either to come too.
  for (let i = 0; i < 200 && !(await ipc.invoke("both_arrived")); i++) await sleep(50);
  await sleep(2000);
  results.reloaded = true;
  await ipc.invoke("report", results);
}
</script>)HTML";

bool run_page(const char* label, bool extension, const std::string& net_js,
              const std::filesystem::path& data) {
  test::HttpsServer server([](const test::ReceivedRequest&) {
    // Answered after the next page is there: the calls must outlive the page that made them.
    test::ServerReply reply = test::reply(200, {{"content-type", "text/plain"}}, "ok");
    reply.delay = std::chrono::milliseconds(1000);
    return reply;
  });
  // The HTTP plugin may not reach this service (its scope is left out): a request that falls
  // back to it is not sent.
  test::use_service(server.base_url());
  // The POSTs of `size` bytes of `letter` the service saw.
  auto posts = [&server](int size, char letter) {
    int n = 0;
    for (const auto& r : server.requests()) {
      if (r.method == "POST" && r.target.ends_with("/beacon?n=" + std::to_string(size)) &&
          r.body == std::string(size, letter)) {
        ++n;
      }
    }
    return n;
  };

  test::PageRun run = test::service_page_run(label, server.base_url(), kPage, net_js);
  run.data_dir = data;
  run.plugins = shell::make_plugins();
  run.web_extension = extension;
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "both_arrived") {
      req.responder.respond(host::Json(posts(100, 'a') > 0 && posts(5000, 'b') > 0));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };
  bool ok = test::all_checks_passed(label, test::run_page(std::move(run)));
  struct Row {
    int size;
    char letter;
    int expected;
  };
  for (const Row& row :
       {Row{100, 'a', 1}, Row{5000, 'b', 1}, Row{65536, 'c', 1}, Row{65537, 'c', 0}}) {
    int seen = posts(row.size, row.letter);
    std::printf("%s POSTs of %d bytes the service saw: %d (expected %d)\n", label, row.size, seen,
                row.expected);
    ok = ok && seen == row.expected;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string net_js = test::read_file(argv[1]);
  std::filesystem::path data = argv[2];
  bool ok = run_page("extension", true, net_js, data / "a");
  ok = run_page("relay", false, net_js, data / "b") && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
