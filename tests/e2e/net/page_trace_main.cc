// The page's network trace in the real web view under Xvfb: while the switch holds "1" each
// request through the bridge becomes one "net" note naming the function (never its query), its
// status or failure and the way that answered it; with the switch off, and for requests that do
// not go through the bridge, nothing is noted. Exit status 0 when all passed.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace brenk;

// The page turns the switch on only with "1": its requests made while the switch holds "true" or
// is removed, and the one for /index.html outside the functions, must leave no note, so eight
// fetches yield exactly five notes.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>trace</title>
<script type="module">
import { installApiInterceptor } from "/net.js";
import { NET_TRACE_KEY, traceBridged } from "/nettrace.js";
installApiInterceptor({ baseUrl: new URLSearchParams(location.search).get("base"), onBridged: traceBridged });
const get = (path, init) => fetch(path, init).then((r) => r.text(), (e) => "threw " + e.message);
localStorage.setItem(NET_TRACE_KEY, "1");
await get("/.netlify/functions/ok?token=secret");
await get("/.netlify/functions/missing", { method: "POST", body: "x" });
await get("/.netlify/functions/flaky");
localStorage.setItem(NET_TRACE_KEY, "true");
await get("/.netlify/functions/ok?quiet=1");
localStorage.removeItem(NET_TRACE_KEY);
await get("/.netlify/functions/ok?quiet=2");
localStorage.setItem(NET_TRACE_KEY, "1");
await get("/index.html");
await get("/.netlify/functions/gone");
await get("/.netlify/functions/ok?after=gone");
await window.__BRENK_IPC__.invoke("report", { done: true });
</script>)HTML";

// Only /missing answers 404; every other function, "flaky" and "gone" included, answers 200 "ok",
// so the plugin's answer for those is noted as 200.
test::ServerReply route(const test::ReceivedRequest& r) {
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path.ends_with("/missing")) return test::reply(404, {}, "gone");
  return test::reply(200, {{"content-type", "text/plain"}}, "ok");
}

}  // namespace

int main(int argc, char** argv) {
  // Needs the directory holding net.js, nettrace.js and notes.js, then a directory under which
  // "data" keeps the page's data; fewer arguments exit with 2.
  if (argc < 3) return 2;
  std::filesystem::path web = argv[1];
  test::HttpsServer server(route);
  test::use_service(server.base_url());
  config::AccessRules rules = test::http_plugin_rules(server.base_url());

  test::PageRun run;
  run.label = "trace";
  run.config.service_base_url = server.base_url();
  run.config.access = &rules;
  run.files["/index.html"] = kPage;
  for (const char* file : {"net.js", "nettrace.js", "notes.js"})
    run.files[std::string("/") + file] = test::read_file(web / file);
  run.start_path = "/index.html?base=" + server.base_url();
  run.data_dir = std::filesystem::path(argv[2]) / "data";
  run.plugins = shell::make_plugins();

  // net_fetch fails once for "flaky" and is unknown from "gone" on; notes are kept here.
  std::mutex mutex;
  std::vector<std::string> notes;
  bool gone = false;
  run.invoke = [&](host::CommandRequest&& req) {
    // Notes arrive as web_note commands; each one's arguments are kept as dumped JSON text in the
    // order they came.
    if (req.name == "web_note") {
      const auto& args = std::get<host::Json>(req.body);
      std::lock_guard lock(mutex);
      notes.push_back(args.dump());
      req.responder.respond(host::Json(nullptr));
      return true;
    }
    if (req.name == "net_fetch") {
      auto url = req.headers.first("x-brenk-url").value_or("");
      // The flag is never reset, so from the first request for gone on every net_fetch is refused,
      // and "ok?after=gone" is also answered through the plugin.
      if (url.find("/gone") != std::string::npos) gone = true;
      if (gone) return false;
      // A failing net_fetch for "flaky" makes the page go through the plugin instead, so its note
      // holds both the plugin's 200 and the bridge's failure text.
      if (url.find("/flaky") != std::string::npos) {
        req.responder.respond(host::error_answer("boom"));
        return true;
      }
    }
    return shell::invoke_handler(std::move(req));
  };
  // The page's report must be exactly {"done": true}, which it sends only after its last request.
  bool ok = test::run_page(std::move(run)) == host::Json{{"done", true}};

  // Each pattern must match a whole note, so a note that kept a query such as token=secret would
  // fail; \d+ lets the timing vary.
  const std::vector<std::string> expected = {
      R"(\{"detail":"GET ok 200 via net_fetch in \d+ ms","ev":"net"\})",
      R"(\{"detail":"POST missing 404 via net_fetch in \d+ ms","ev":"net"\})",
      R"(\{"detail":"GET flaky 200 via plugin in \d+ ms; net_fetch: Failed to fetch: boom","ev":"net"\})",
      R"(\{"detail":"GET gone 200 via plugin in \d+ ms","ev":"net"\})",
      R"(\{"detail":"GET ok 200 via plugin in \d+ ms","ev":"net"\})",
  };
  std::lock_guard lock(mutex);
  // Notes are printed before the comparison so that a mismatch shows what came.
  for (const auto& n : notes) std::printf("note: %s\n", n.c_str());
  // Counts are compared first: a note made under the "true" switch would give six and fail before
  // any pattern is tried.
  bool same = notes.size() == expected.size();
  for (std::size_t i = 0; same && i < notes.size(); ++i)
    same = std::regex_match(notes[i], std::regex(expected[i]));
  if (!same) std::printf("expected %zu notes in the order above\n", expected.size());
  ok = ok && same;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
