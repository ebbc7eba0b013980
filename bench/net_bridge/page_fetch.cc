// The page's fetch of an answer (1 KB unless given) through the shell (the page's fetch wrapper,
// net_fetch, the shared client) against the web view's own fetch of the same loopback HTTPS
// address, in one page, samples of the two taken in turn, with a plain download of the same bytes
// from the page's own scheme beside them (how fast the web view takes bytes from the program at
// all). Each sample times many calls (the page's clock ticks in whole milliseconds). Run under
// Xvfb: xvfb-run -a build/bench/net_bridge/brenk_bench_page_fetch [rounds] [answer bytes]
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
const params = new URLSearchParams(location.search);
const base = params.get("base");
const size = Number(params.get("size"));
// Fewer calls per sample for large answers, so that a round stays short.
const calls = Math.max(2, Math.min(20, Math.round(2e6 / size)));
installApiInterceptor({ baseUrl: base });
const own = window.__rawFetch;
const once = async (f, url) => {
  const r = await f(url);
  if (r.status !== 200 || (await r.arrayBuffer()).byteLength !== size) throw new Error("bad answer");
};
const sample = async (calls, f, url) => {
  const t = performance.now();
  for (let i = 0; i < calls; i++) await once(f, url);
  return (performance.now() - t) / calls;
};
const out = { bridge: [], own: [], plain: [] };
try {
  await once(fetch, "/.netlify/functions/small");
  await once(own, base + "/.netlify/functions/small");
  for (let s = 0; s < 25; s++) {
    out.bridge.push(await sample(calls, fetch, "/.netlify/functions/small"));
    out.own.push(await sample(calls, own, base + "/.netlify/functions/small"));
    out.plain.push(await sample(calls, own, "/same-bytes"));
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
  std::size_t size = argc > 2 ? std::max(1l, std::atol(argv[2])) : 1024;
  const std::string small(size, 's');
  test::HttpsServer server([&](const test::ReceivedRequest&) {
    return test::reply(
        200, {{"content-type", "application/octet-stream"}, {"access-control-allow-origin", "*"}},
        small);
  });
  test::use_service(server.base_url());
  std::string net_js = read_file(BRENK_NET_JS).value_or("");
  std::vector<double> bridge, own, plain, ratios;
  for (int r = 0; r < rounds; ++r) {
    test::PageRun run;
    run.label = "page fetch";
    run.config.service_base_url = server.base_url();
    run.files["/index.html"] = kPage;
    run.files["/net.js"] = net_js;
    run.files["/same-bytes"] = small;
    run.start_path = "/index.html?base=" + server.base_url() + "&size=" + std::to_string(size);
    run.data_dir = std::filesystem::temp_directory_path() / "brenk-bench-page-fetch";
    run.trusted_certificate = {test::test_certificates().cert_file, "127.0.0.1"};
    run.timeout = std::chrono::minutes(5);
    std::atomic<int> net_fetch_calls{0};
    run.invoke = [&](host::CommandRequest&& req) {
      if (req.name == "net_fetch") ++net_fetch_calls;
      return shell::invoke_handler(std::move(req));
    };
    host::Json report = test::run_page(std::move(run));
    if (!report.is_object() || report.contains("error") || net_fetch_calls < 50) {
      std::fprintf(stderr, "page fetch failed: %s (net_fetch calls: %d)\n", report.dump().c_str(),
                   net_fetch_calls.load());
      return 1;
    }
    std::vector<double> b, o;
    for (const auto& x : report["bridge"]) b.push_back(x.get<double>());
    for (const auto& x : report["own"]) o.push_back(x.get<double>());
    for (const auto& x : report["plain"]) plain.push_back(x.get<double>());
    ratios.push_back(median(b) / median(o));
    bridge.insert(bridge.end(), b.begin(), b.end());
    own.insert(own.end(), o.begin(), o.end());
  }
  double b = median(bridge), o = median(own);
  std::printf("page fetch of %zu bytes, median per call over %d rounds (ms):\n", size, rounds);
  std::printf("  through the shell   %.3f  (%zu samples)\n", b, bridge.size());
  std::printf("  web view's own      %.3f  (%zu samples)\n", o, own.size());
  std::printf("  own scheme, plain   %.3f  (the same bytes as a file of the page)\n",
              median(plain));
  std::printf("ratio shell / own: %.2f\n", b / o);
  std::sort(ratios.begin(), ratios.end());
  std::printf("per round, min / median / max: %.2f / %.2f / %.2f\n", ratios.front(), median(ratios),
              ratios.back());
}
