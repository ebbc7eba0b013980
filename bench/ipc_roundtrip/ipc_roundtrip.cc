// Round trip of page calls in the real web view: a small JSON command and 1 MB / 10 MB raw
// payloads echoed back, over the "ipc" scheme and over the script-message fallback.
// Run under Xvfb: xvfb-run -a build/bench/ipc_roundtrip/brenk_bench_ipc_roundtrip
#include <cstdio>
#include <filesystem>

#include "config/built_in_config.h"
#include "host/gtk/gtk_backend.h"
#include "host/headless/memory_assets.h"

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
  host::Json report;
  host::App* app = nullptr;
  host::HostBuilder b;
  b.invoke_key = host::make_invoke_key();
  b.handlers.setup = [&](host::App& a) { app = &a; };
  b.handlers.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "report") {
      report = std::get<host::Json>(req.body);
      req.responder.respond(host::Json(nullptr));
      app->exit(0);
      return true;
    }
    if (req.raw()) {
      req.responder.respond(std::move(std::get<host::Bytes>(req.body)));
    } else {
      req.responder.respond(std::get<host::Json>(req.body));
    }
    return true;
  };
  auto config = config::make_built_in_config();
  auto assets = std::make_shared<host::MemoryAssetProvider>();
  assets->put("/index.html", kPage);
  host::GtkOptions options;
  options.ipc_scheme_fails = fallback;
  options.data_dir = std::filesystem::temp_directory_path() / "brenk-bench-ipc";
  host::make_gtk_backend(options)->run(std::move(b), config, assets);
  return report;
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
