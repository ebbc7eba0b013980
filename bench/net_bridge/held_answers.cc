// What held answers cost the program: a page asks for three answers whose bodies never end (by
// ticket, as its message calls do) and never fetches them. Prints the program's resident memory
// before the calls, while the answers are held, and after their tickets have expired. Run under
// Xvfb: xvfb-run -a build/bench/net_bridge/brenk_bench_held_answers [answers]
// (The loopback server runs in a child process, so that only the program's memory is counted.)
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/support/page_harness.h"
#include "host/answer_tickets.h"
#include "program_memory.h"
#include "shell/dispatcher.h"
#include "support/https_server.h"
#include "support/net_fixture.h"

namespace {

using namespace brenk;

// The page's script fetches "rss" before any call, asks the relay for each answer with ticket set
// and keeps only the first two characters of each reply. It then reads "rss" again after 5 s and
// once more after the @EXPIRE_MS@ wait.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script type="module">
const params = new URLSearchParams(location.search);
const base = params.get("base");
const answers = Number(params.get("answers"));
const ipc = window.__BRENK_IPC__;
// A call straight to the relay, asking for a ticket that the page then never redeems.
const direct = (id, text) => new Promise((resolve) => {
  const take = (e) => {
    if (typeof e.detail !== "string" || !e.detail.startsWith(id + " ")) return;
    window.removeEventListener("__brenk_bridge_reply", take, true);
    resolve(e.detail.slice(id.length + 1));
  };
  window.addEventListener("__brenk_bridge_reply", take, true);
  window.dispatchEvent(new CustomEvent("__brenk_bridge_call", { detail: id + " " + text, cancelable: true }));
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const out = { before: await ipc.invoke("rss", {}), replies: [] };
for (let i = 0; i < answers; i++) {
  const head = { name: "net_fetch", headers: { "x-brenk-url": base + "/.netlify/functions/endless" }, args: null, ticket: true };
  out.replies.push((await direct("h" + i, JSON.stringify(head))).slice(0, 2));
}
await sleep(5000);
out.held = await ipc.invoke("rss", {});
await sleep(@EXPIRE_MS@);
out.dropped = await ipc.invoke("rss", {});
await ipc.invoke("report", out);
</script>)HTML";

}  // namespace

int main(int argc, char** argv) {
  // A count that is missing or not a number falls back, to 3 or to at least 1, since atoi gives 0
  // for text.
  int answers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The counter lives in a shared anonymous mapping, so this process can read the increments made
  // by the forked server child.
  auto* made = new (mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0)) std::atomic<std::uint64_t>(0);
  std::string base = bench::serve_from_child([made](const test::ReceivedRequest&) {
    // The chunks callback never returns an empty string, so each chunked body goes on for as long
    // as someone reads it.
    test::ServerReply out{"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n"};
    out.chunks = [made] {
      *made += 1 << 20;
      // The count rises before each 1 MiB chunk is handed over. It therefore counts the bytes the
      // server produced, whether or not the program read them.
      return std::string(1 << 20, 'e');
    };
    return out;
  });
  if (base.empty()) return 1;
  test::use_service(base);
  std::string page = kPage;
  // 11 is the length of "@EXPIRE_MS@". The wait is the ticket life plus 3 s, so a 60 s life gives
  // 63000.
  page.replace(page.find("@EXPIRE_MS@"), 11,
               std::to_string(host::kTicketLifeSeconds * 1000 + 3000));
  test::PageRun run;
  run.label = "held answers";
  run.config.service_base_url = base;
  run.files["/index.html"] = page;
  run.start_path = "/index.html?base=" + base + "&answers=" + std::to_string(answers);
  run.data_dir = std::filesystem::temp_directory_path() / "brenk-bench-held-answers";
  run.timeout = std::chrono::minutes(2);
  // "rss" is answered here with this process's VmRSS in KiB, not the web view's. Every other
  // command goes to the real dispatcher.
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "rss") {
      req.responder.respond(host::Json(bench::status_kib("VmRSS:")));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };
  host::Json report = test::run_page(std::move(run));
  // A report without "dropped" means the page's script did not reach its last reading.
  if (!report.is_object() || !report.contains("dropped")) {
    std::fprintf(stderr, "held answers failed: %s\n", report.dump().c_str());
    return 1;
  }
  // The page reports KiB, which this turns into MiB.
  auto mib = [](const host::Json& kib) { return kib.get<double>() / 1024; };
  std::printf("%d answers held by ticket, never fetched, bodies without end (replies %s)\n",
              answers, report["replies"].dump().c_str());
  std::printf("resident memory before the calls     %8.1f MiB\n", mib(report["before"]));
  std::printf("while held (5 s)                     %8.1f MiB\n", mib(report["held"]));
  std::printf("after the tickets expired            %8.1f MiB\n", mib(report["dropped"]));
  // made is in bytes, so dividing by 1 << 20 gives MiB.
  std::printf("body bytes the server made            %8.1f MiB\n",
              static_cast<double>(made->load()) / (1 << 20));
}
