// The page's fetch of a 1 KB answer through the shell (the page's fetch wrapper, net_fetch, the
// shared client) against the web view's own fetch of the same loopback HTTPS address, in one
// page, samples of the two taken in turn. Each sample times many calls (the page's clock ticks
// in whole milliseconds).
// Run under Xvfb: xvfb-run -a build/bench/net_bridge/brenk_bench_page_fetch [rounds]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/read_file.h"
#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "support/https_server.h"
#include "support/net_fixture.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script type="module">
import { installApiInterceptor } from "/net.js";
const base = new URLSearchParams(location.search).get("base");
installApiInterceptor({ baseUrl: base });
const own = window.__rawFetch;
const once = async (f, url) => {
  const r = await f(url);
  if (r.status !== 200 || (await r.arrayBuffer()).byteLength !== 1024) throw new Error("bad answer");
};
const sample = async (calls, f, url) => {
  const t = performance.now();
  for (let i = 0; i < calls; i++) await once(f, url);
  return (performance.now() - t) / calls;
};
const out = { bridge: [], own: [] };
try {
  await once(fetch, "/.netlify/functions/small");
  await once(own, base + "/.netlify/functions/small");
  for (let s = 0; s < 25; s++) {
    out.bridge.push(await sample(20, fetch, "/.netlify/functions/small"));
    out.own.push(await sample(20, own, base + "/.netlify/functions/small"));
  }
} catch (e) {
  out.error = String(e && e.message ? e.message : e);
}
await window.__BRENK_IPC__.invoke("report", out);
</script>)HTML";

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  std::size_t n = xs.size();
  return n == 0 ? -1 : n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string small(1024, 's');
  test::HttpsServer server([&](const test::ReceivedRequest&) {
    return test::reply(
        200, {{"content-type", "application/octet-stream"}, {"access-control-allow-origin", "*"}},
        small);
  });
  test::use_service(server.base_url());
  std::string net_js = read_file(BRENK_NET_JS).value_or("");
  std::vector<double> bridge, own;
  for (int r = 0; r < rounds; ++r) {
    test::PageRun run;
    run.label = "page fetch";
    run.config.service_base_url = server.base_url();
    run.files["/index.html"] = kPage;
    run.files["/net.js"] = net_js;
    run.start_path = "/index.html?base=" + server.base_url();
    run.data_dir = std::filesystem::temp_directory_path() / "brenk-bench-page-fetch";
    run.trusted_certificate = {test::test_certificates().cert_file, "127.0.0.1"};
    run.timeout = std::chrono::minutes(5);
    std::atomic<int> net_fetch_calls{0};
    run.invoke = [&](host::CommandRequest&& req) {
      if (req.name == "net_fetch") ++net_fetch_calls;
      return shell::invoke_handler(std::move(req));
    };
    host::Json report = test::run_page(std::move(run));
    if (!report.is_object() || report.contains("error") || net_fetch_calls < 500) {
      std::fprintf(stderr, "page fetch failed: %s (net_fetch calls: %d)\n", report.dump().c_str(),
                   net_fetch_calls.load());
      return 1;
    }
    for (const auto& x : report["bridge"]) bridge.push_back(x.get<double>());
    for (const auto& x : report["own"]) own.push_back(x.get<double>());
  }
  double b = median(bridge), o = median(own);
  std::printf("page fetch of 1 KB, median per call over %d rounds (ms):\n", rounds);
  std::printf("  through the shell   %.3f  (%zu samples)\n", b, bridge.size());
  std::printf("  web view's own      %.3f  (%zu samples)\n", o, own.size());
  std::printf("ratio shell / own: %.2f\n", b / o);
}
