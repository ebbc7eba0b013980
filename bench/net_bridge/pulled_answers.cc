// What answers pulled through the web-process extension cost the program: a page asks for three
// large answers at once (GETs through net_fetch, each answered by a ticket that the extension
// pulls) and takes them whole. Prints the program's resident memory before the calls and its
// peak while they ran, and how long they took. Run under Xvfb:
// xvfb-run -a build/bench/net_bridge/brenk_bench_pulled_answers [answers] [MiB each]
// (The loopback server runs in a child process, so that only the program's memory is counted.)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "e2e/support/page_harness.h"
#include "program_memory.h"
#include "shell/dispatcher.h"
#include "support/https_server.h"
#include "support/net_fixture.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script type="module">
const params = new URLSearchParams(location.search);
const base = params.get("base");
const answers = Number(params.get("answers"));
const size = Number(params.get("size"));
const ipc = window.__BRENK_IPC__;
const get = () => ipc.invoke("net_fetch", new Uint8Array(0), { headers: {
  "x-brenk-url": base + "/.netlify/functions/large", "x-brenk-method": "GET" } });
const out = {};
try {
  out.before = await ipc.invoke("start", {});
  const t = performance.now();
  const got = await Promise.all(Array.from({ length: answers }, get));
  out.ms = performance.now() - t;
  // The answer: the head's length, the head, then the body.
  out.bodies = got.map((b) => b.byteLength - 4 - new DataView(b).getUint32(0));
  out.whole = got.every((b) => { const u = new Uint8Array(b); return u[u.length - 1] === 98 && u[u.length - size] === 98; });
} catch (e) {
  out.error = String(e && e.message ? e.message : JSON.stringify(e));
}
out.peak = await ipc.invoke("stop", {});
await ipc.invoke("report", out);
</script>)HTML";

}  // namespace

int main(int argc, char** argv) {
  int answers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::uint64_t size = (argc > 2 ? std::max(1l, std::atol(argv[2])) : 200) << 20;
  std::string base = bench::serve_from_child([size](const test::ReceivedRequest&) {
    auto made = std::make_shared<std::uint64_t>(0);
    test::ServerReply out{"HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(size) +
                          "\r\n\r\n"};
    out.framed = false;
    out.chunks = [size, made] {
      std::uint64_t n = std::min<std::uint64_t>(size - *made, 1 << 20);
      *made += n;
      return std::string(n, 'b');
    };
    return out;
  });
  if (base.empty()) return 1;
  test::use_service(base);
  // The peak resident memory while the calls run: the kernel's own high-water mark, reset at the
  // start, and samples beside it where the reset is not allowed.
  std::atomic<bool> sampling{false};
  std::atomic<long> sampled{0};
  bool reset = false;
  std::thread sampler;
  test::PageRun run;
  run.label = "pulled answers";
  run.config.service_base_url = base;
  run.files["/index.html"] = kPage;
  run.start_path = "/index.html?base=" + base + "&answers=" + std::to_string(answers) +
                   "&size=" + std::to_string(size);
  run.data_dir = std::filesystem::temp_directory_path() / "brenk-bench-pulled-answers";
  run.timeout = std::chrono::minutes(5);
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "start") {
      reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
      long before = bench::status_kib("VmRSS:");
      sampled = before;
      sampling = true;
      sampler = std::thread([&] {
        while (sampling) {
          sampled = std::max(sampled.load(), bench::status_kib("VmRSS:"));
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
      req.responder.respond(host::Json(before));
      return true;
    }
    if (req.name == "stop") {
      sampling = false;
      if (sampler.joinable()) sampler.join();
      long peak = reset ? std::max(bench::status_kib("VmHWM:"), sampled.load()) : sampled.load();
      req.responder.respond(host::Json(peak));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };
  host::Json report = test::run_page(std::move(run));
  if (!report.is_object() || report.contains("error") || !report.contains("peak")) {
    std::fprintf(stderr, "pulled answers failed: %s\n", report.dump().c_str());
    return 1;
  }
  auto mib = [](const host::Json& kib) { return kib.get<double>() / 1024; };
  std::printf("%d answers of %llu MiB at once through the extension (bodies %s, whole: %s)\n",
              answers, static_cast<unsigned long long>(size >> 20), report["bodies"].dump().c_str(),
              report["whole"].dump().c_str());
  std::printf("resident memory before the calls     %8.1f MiB\n", mib(report["before"]));
  std::printf("peak while they ran (%s) %8.1f MiB\n", reset ? "VmHWM         " : "sampled 2 ms  ",
              mib(report["peak"]));
  std::printf("rise                                 %8.1f MiB\n",
              mib(report["peak"]) - mib(report["before"]));
  std::printf("all answers taken in                 %8.0f ms\n", report["ms"].get<double>());
}
