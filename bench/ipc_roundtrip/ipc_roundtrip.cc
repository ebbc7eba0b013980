// Round trip of page calls in the real web view: a small JSON command and 1 MB / 10 MB raw
// payloads echoed back, over the "ipc" scheme and over the script-message fallback.
// Run under Xvfb: xvfb-run -a build/bench/ipc_roundtrip/brenk_bench_ipc_roundtrip
#include <cstdio>
#include <filesystem>

#include "e2e/support/page_harness.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script type="module">
const ipc = window.__BRENK_IPC__;
const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
async function time(runs, fn) {
  const xs = [];
  for (let i = 0; i < runs; i++) { const t = performance.now(); await fn(); xs.push(performance.now() - t); }
  return median(xs);
}
const mb = new Uint8Array(1 << 20).fill(7), ten = new Uint8Array(10 << 20).fill(9);
const out = {};
out.small_ms = await time(200, () => ipc.invoke("echo", { a: 1 }));
out.one_mb_ms = await time(7, () => ipc.invoke("echo", mb));
out.ten_mb_ms = await time(3, () => ipc.invoke("echo", ten));
await ipc.invoke("report", out);
</script>)HTML";

host::Json measure(bool fallback) {
  test::PageRun run;
  run.label = fallback ? "script message" : "ipc scheme";
  run.files["/index.html"] = kPage;
  run.ipc_scheme_fails = fallback;
  run.data_dir = std::filesystem::temp_directory_path() / "brenk-bench-ipc";
  run.timeout = std::chrono::minutes(5);
  run.invoke = [](host::CommandRequest&& req) {
    test::echo(std::move(req));
    return true;
  };
  return test::run_page(std::move(run));
}

}  // namespace

int main() {
  for (bool fallback : {false, true}) {
    auto r = measure(fallback);
    std::printf("%-15s small %.3f ms | 1 MB %.1f ms | 10 MB %.1f ms (median, round trip)\n",
                fallback ? "script message" : "ipc scheme", r.value("small_ms", -1.0),
                r.value("one_mb_ms", -1.0), r.value("ten_mb_ms", -1.0));
  }
}
