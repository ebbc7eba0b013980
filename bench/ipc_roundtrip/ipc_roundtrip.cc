// Round trips of page calls in the real web view, next to a bare WebKitGTK program in the same
// run: a small JSON call, raw payloads of 0 bytes to 128 KiB and 1 MiB echoed back, and answers of
// 4 KiB to 10 MiB to a small call (host to page) next to plain downloads of the page's own scheme,
// on the program's own routing, with every call
// forced over the script-message channel or over the scheme, and on the bare program's message
// handler and custom scheme. Each sample times many calls (the page's clock ticks in whole
// milliseconds); the samples of all rounds are pooled and their medians printed. Run under Xvfb:
// xvfb-run -a build/bench/ipc_roundtrip/brenk_bench_ipc_roundtrip [rounds]
//   [1 MiB calls per sample with every call over script messages, default 4]
// or, for only the small JSON call on the program and the bare program (a quick look, or one side
// alone under a profiler):
// ... brenk_bench_ipc_roundtrip small [rounds] [program|bare]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bare_webview.h"
#include "e2e/support/page_harness.h"

namespace {

using namespace brenk;

// Timing helpers and payloads shared by both pages.
constexpr const char* kCommon = R"JS(
const perCall = async (calls, samples, fn) => {
  const xs = [];
  for (let s = 0; s < samples; s++) {
    const t = performance.now();
    for (let i = 0; i < calls; i++) await fn();
    xs.push((performance.now() - t) / calls);
  }
  return xs;
};
const mb = new Uint8Array(1 << 20);
for (let i = 0; i < mb.length; i++) mb[i] = (i * 31 + (i >> 9)) & 255;
const sameBytes = (buffer) => {
  const b = new Uint8Array(buffer);
  if (b.length !== mb.length || b[12345] !== mb[12345] || b[mb.length - 1] !== mb[mb.length - 1])
    throw new Error("echo changed the bytes");
};
const SMALL = [50, 25];
const DOWN = [4096, 16384, 65536, 262144];
const MIB = [Number(new URLSearchParams(location.search).get("mib_calls") || 4), 9];
)JS";

// The small call alone: the pages report after it.
constexpr const char* kSmallOnly = "const SMALL_ONLY = true; SMALL[0] = 200; SMALL[1] = 25;";
// The page goes on to every measurement after the small call; kSmallOnly instead raises the small
// call to 200 calls per sample and makes the page report right after it.
constexpr const char* kAll = "const SMALL_ONLY = false;";

// Builds the program's page as one module script: kCommon, the mode line, then the calls on
// window.__BRENK_IPC__. perCall(...SMALL) gives 25 samples, each the mean of 50 calls in ms.
// ten_mib is spliced in as a literal true or false that gates the final 10 MiB echo of 3 samples,
// and throw null skips straight to the report without setting an error.
std::string program_page(bool ten_mib, bool small_only = false) {
  return std::string(R"HTML(<!doctype html><meta charset="utf-8"><script type="module">)HTML") +
         kCommon + (small_only ? kSmallOnly : kAll) + R"JS(
const ipc = window.__BRENK_IPC__;
const out = {};
try {
  out.small = await perCall(...SMALL, async () => {
    if ((await ipc.invoke("echo", { a: 1 })).a !== 1) throw new Error("bad echo");
  });
  if (SMALL_ONLY) throw null;
  // Raw payloads around the size from which they take the scheme.
  for (const n of [0, 256, 1024, 4096, 16384, 65536, 131072]) {
    const part = mb.subarray(0, n);
    out["bytes_" + n] = await perCall(...SMALL, async () => {
      if ((await ipc.invoke("echo", part)).byteLength !== n) throw new Error("bad echo");
    });
  }
  out.mib = await perCall(...MIB, async () => sameBytes(await ipc.invoke("echo", mb)));
  // Host to page: a small call answered with bytes.
  const down = async (n) => {
    if ((await ipc.invoke("answer", { n: n })).byteLength !== n) throw new Error("bad answer");
  };
  for (const n of DOWN) out["down_" + n] = await perCall(...SMALL, () => down(n));
  // The same bytes as a plain download of the page's own scheme, sample by sample next to the
  // calls: what the call adds to the download itself, apart from how the machine's load changes
  // between this program's run and the bare one's.
  const plain = async (n) => {
    if ((await (await fetch("/bytes/" + n)).arrayBuffer()).byteLength !== n) throw new Error("bad download");
  };
  const sideBySide = async (key, calls, samples, n) => {
    out["down_" + key] = [];
    out["plain_" + key] = [];
    for (let s = 0; s < samples; s++) {
      out["down_" + key].push(...(await perCall(calls, 1, () => down(n))));
      out["plain_" + key].push(...(await perCall(calls, 1, () => plain(n))));
    }
  };
  await sideBySide("mib", MIB[0], MIB[1], 1 << 20);
  // Too large for the message channel alone.
  if (!ipc.usingMessageFallback()) await sideBySide("ten_mib", 1, 9, 10 << 20);
  if ()JS" +
         (ten_mib ? "true" : "false") +
         R"JS() {
    const ten = new Uint8Array(10 << 20).fill(9);
    out.ten_mib = await perCall(1, 3, () => ipc.invoke("echo", ten));
  }
} catch (e) {
  if (e !== null) out.error = String(e && e.message ? e.message : JSON.stringify(e));
}
await ipc.invoke("report", out);
</script>)JS";
}

// Same layout for the bare program: messages go as JSON text to "echo" or through
// window.__relayed_post, downloads and POST echoes use the bare scheme's "/bytes/" and "/echo",
// and the report is posted as a JSON string. The 1 MiB text echo sends base64 of 1,398,104
// characters (4 × ceil(1,048,576 / 3)), built from 32,768-byte slices to keep each
// String.fromCharCode.apply call small.
std::string bare_page(bool small_only = false) {
  return std::string(R"HTML(<!doctype html><meta charset="utf-8"><script type="module">)HTML") +
         kCommon + (small_only ? kSmallOnly : kAll) + R"JS(
const post = (m) => window.webkit.messageHandlers.echo.postMessage(m);
const out = {};
try {
  // The same call straight to the handler, and to a handler in a script world of its own through
  // the least relay (the program's way), sample by sample.
  const relayed = window.__relayed_post;
  out.small_message = [];
  out.small_relayed = [];
  for (let s = 0; s < SMALL[1]; s++) {
    out.small_message.push(...(await perCall(SMALL[0], 1, async () => {
      if (JSON.parse(await post(JSON.stringify({ a: 1 }))).a !== 1) throw new Error("bad echo");
    })));
    out.small_relayed.push(...(await perCall(SMALL[0], 1, async () => {
      if (JSON.parse(await relayed(JSON.stringify({ a: 1 }))).a !== 1) throw new Error("bad echo");
    })));
  }
  if (SMALL_ONLY) throw null;
  const down = async (n) => {
    if ((await (await fetch("/bytes/" + n)).arrayBuffer()).byteLength !== n) throw new Error("bad download");
  };
  out.down_mib_scheme = await perCall(...MIB, () => down(1 << 20));
  out.down_ten_mib_scheme = await perCall(1, 9, () => down(10 << 20));
  out.small_scheme = await perCall(...SMALL, async () => {
    const r = await fetch("/echo", { method: "POST", body: JSON.stringify({ a: 1 }) });
    if ((await r.json()).a !== 1) throw new Error("bad echo");
  });
  out.mib_scheme = await perCall(...MIB, async () => {
    sameBytes(await (await fetch("/echo", { method: "POST", body: mb })).arrayBuffer());
  });
  let text = "";
  for (let i = 0; i < mb.length; i += 0x8000) text += String.fromCharCode.apply(null, mb.subarray(i, i + 0x8000));
  const b64 = btoa(text);
  out.mib_message_text = await perCall(...MIB, async () => {
    if ((await post(b64)).length !== b64.length) throw new Error("bad echo");
  });
} catch (e) {
  if (e !== null) out.error = String(e && e.message ? e.message : e);
}
window.webkit.messageHandlers.report.postMessage(JSON.stringify(out));
</script>)JS";
}

using Samples = std::map<std::string, std::vector<double>>;

// A report that is not an object, or that has an "error" key, stops the whole run with exit status
// 1; a bare run that timed out returns empty text, parsed as null, and stops here too. Each array
// is appended under prefix plus key, so "bare." and "small_message" give "bare.small_message".
void pool(Samples& all, const std::string& prefix, const host::Json& report) {
  if (!report.is_object() || report.contains("error")) {
    std::fprintf(stderr, "%s failed: %s\n", prefix.c_str(), report.dump().c_str());
    std::exit(1);
  }
  for (const auto& [key, xs] : report.items()) {
    for (const auto& x : xs) all[prefix + key].push_back(x.get<double>());
  }
}

// Both leaves the program to route each call; the other two force every call onto the
// script-message channel or onto the scheme.
enum class Route { Both, MessageOnly, SchemeOnly };

// Runs program_page in the test harness, with ipc_scheme_fails or message_channel_fails set to
// force the route. The served "/bytes/1048576" and "/bytes/10485760" files back the page's plain
// downloads, and slow_mib_calls reaches the page as mib_calls, which kCommon reads as the number
// of 1 MiB calls per sample.
host::Json program_run(Route route, bool ten_mib, const char* slow_mib_calls,
                       bool small_only = false) {
  bool message_only = route == Route::MessageOnly;
  test::PageRun run;
  run.label = message_only                 ? "message only"
              : route == Route::SchemeOnly ? "scheme only"
                                           : "program";
  run.files["/index.html"] = program_page(ten_mib, small_only);
  for (std::size_t n : {std::size_t{1} << 20, std::size_t{10} << 20})
    run.files["/bytes/" + std::to_string(n)] = std::string(n, '\0');
  run.ipc_scheme_fails = message_only;
  run.message_channel_fails = route == Route::SchemeOnly;
  // Fewer 1 MiB calls per sample where each takes long (bytes as JSON arrays of numbers).
  run.start_path = std::string("/index.html?mib_calls=") + (message_only ? slow_mib_calls : "4");
  run.data_dir = std::filesystem::temp_directory_path() / "brenk-bench-ipc";
  run.timeout = std::chrono::minutes(10);
  // "answer" with a JSON body replies with host::Bytes built from its n (0 when n is absent);
  // every other command goes to test::echo.
  run.invoke = [](host::CommandRequest&& req) {
    if (req.name == "answer" && !req.raw()) {
      req.responder.respond(host::Bytes(std::get<host::Json>(req.body).value("n", std::size_t{0})));
      return true;
    }
    test::echo(std::move(req));
    return true;
  };
  return test::run_page(std::move(run));
}

// Takes a copy so that it can sort. Returns -1 when there are no samples, which callers filter out
// with > 0 checks; an even count averages the middle pair, so 1, 2, 3, 4 gives 2.5.
double median(std::vector<double> xs) {
  if (xs.empty()) return -1;
  std::sort(xs.begin(), xs.end());
  std::size_t n = xs.size();
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

// Only the small call, program and bare program in turns (or one side alone); ratios of each
// round's medians.
int small_only(int rounds, std::string_view side) {
  // side "bare" runs only the bare program, "program" runs only the program, and anything else
  // runs both.
  bool program = side != "bare", bare = side != "program";
  Samples all;
  std::vector<double> ratios, relayed_ratios, relay_cost;
  for (int r = 0; r < rounds; ++r) {
    Samples round;
    for (int i = 0; i < 2; ++i) {
      // (r + i) % 2 alternates which side goes first: bare then program in even rounds, program
      // then bare in odd ones.
      if ((r + i) % 2 == 0 && bare) {
        std::string text = bench::run_bare_page(bare_page(true), 300);
        pool(round, "bare.", host::Json::parse(text.empty() ? "null" : text, nullptr, false));
      } else if ((r + i) % 2 == 1 && program) {
        pool(round, "program.", program_run(Route::Both, false, "4", true));
      }
    }
    // Ratios use this round's medians only, and only when both sides produced samples.
    double p = median(round["program.small"]), b = median(round["bare.small_message"]),
           relayed = median(round["bare.small_relayed"]);
    if (p > 0 && b > 0) ratios.push_back(p / b);
    if (p > 0 && relayed > 0) relayed_ratios.push_back(p / relayed);
    if (relayed > 0 && b > 0) relay_cost.push_back(relayed / b);
    std::printf("round %d: program %.3f ms  bare %.3f ms  bare relayed %.3f ms\n", r + 1, p, b,
                relayed);
    // Round samples are merged into all only after the round's own medians are taken.
    for (auto& [key, xs] : round) all[key].insert(all[key].end(), xs.begin(), xs.end());
  }
  std::printf(
      "small call, median per call over %d rounds (ms): program %.3f  bare %.3f  "
      "bare relayed %.3f\n",
      rounds, median(all["program.small"]), median(all["bare.small_message"]),
      median(all["bare.small_relayed"]));
  // Takes its vector by value to sort it, and prints nothing for a series with no rounds.
  auto spread = [](const char* what, std::vector<double> xs) {
    if (xs.empty()) return;
    std::sort(xs.begin(), xs.end());
    std::printf("%-28s per round, min / median / max: %.2f / %.2f / %.2f\n", what, xs.front(),
                median(xs), xs.back());
  };
  spread("program / bare", ratios);
  spread("program / bare relayed", relayed_ratios);
  spread("bare relayed / bare", relay_cost);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // In "small" mode, argv[2] is the round count (at least 1, default 5) and argv[3] the side.
  if (argc > 1 && std::string_view(argv[1]) == "small") {
    return small_only(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5, argc > 3 ? argv[3] : "");
  }
  // Rounds default to 3 and are at least 1; argv[2] is not parsed here but passed as text into the
  // page's query string.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const char* slow_mib_calls = argc > 2 ? argv[2] : "4";
  Samples all;
  // Per-round samples feed the spread ratios; scheme-only runs go only into all, since no
  // per-round ratio uses them.
  std::vector<Samples> rounds_seen(rounds);
  for (int r = 0; r < rounds; ++r) {
    Samples& round = rounds_seen[r];
    // Each round in another order, so that a slow phase of the machine hits each side alike.
    for (int i = 0; i < 4; ++i) {
      // Round r starts at case r % 4, so round 1 runs program, scheme only, message only, then
      // bare.
      switch ((r + i) % 4) {
        case 0: {
          std::string bare = bench::run_bare_page(bare_page(), 300);
          host::Json report = host::Json::parse(bare.empty() ? "null" : bare, nullptr, false);
          pool(all, "bare.", report);
          pool(round, "bare.", report);
          break;
        }
        case 1: {
          // The 10 MiB echo runs in the first round only.
          host::Json report = program_run(Route::Both, r == 0, slow_mib_calls);
          pool(all, "program.", report);
          pool(round, "program.", report);
          break;
        }
        case 2:
          pool(all, "scheme_only.", program_run(Route::SchemeOnly, false, slow_mib_calls));
          break;
        default: {
          host::Json report = program_run(Route::MessageOnly, false, slow_mib_calls);
          pool(all, "message_only.", report);
          pool(round, "message_only.", report);
        }
      }
    }
  }
  std::printf("median per call over %d rounds (ms):\n", rounds);
  for (const auto& [key, xs] : all) {
    std::printf("  %-28s %8.3f  (%zu samples)\n", key.c_str(), median(xs), xs.size());
  }
  // Median of the samples pooled over all rounds for one key.
  auto m = [&](const char* key) { return median(all[key]); };
  std::printf("ratios:\n");
  std::printf("  program small / bare message small      %.2f\n",
              m("program.small") / m("bare.small_message"));
  std::printf("  program small / bare relayed small      %.2f\n",
              m("program.small") / m("bare.small_relayed"));
  std::printf("  message-only small / bare message small %.2f\n",
              m("message_only.small") / m("bare.small_message"));
  std::printf("  program 1 MiB / bare scheme 1 MiB       %.2f\n",
              m("program.mib") / m("bare.mib_scheme"));
  std::printf("  message-only 1 MiB / program 1 MiB      %.2f\n",
              m("message_only.mib") / m("program.mib"));
  // One ratio of medians per round; min / median / max over the rounds.
  auto spread = [&](const char* key, const char* against) {
    // Ratios of one round's medians are kept only when both are positive, so a key missing from a
    // round drops that round.
    std::vector<double> ratios;
    for (auto& round : rounds_seen) {
      double a = median(round[key]), b = median(round[against]);
      if (a > 0 && b > 0) ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) return;
    std::printf("  %-24s / %-26s %.2f / %.2f / %.2f\n", key, against, ratios.front(),
                median(ratios), ratios.back());
  };
  std::printf("ratios per round, min / median / max:\n");
  spread("program.down_mib", "bare.down_mib_scheme");
  spread("program.down_ten_mib", "bare.down_ten_mib_scheme");
  spread("program.down_mib", "program.plain_mib");
  spread("program.down_ten_mib", "program.plain_ten_mib");
  spread("program.plain_mib", "bare.down_mib_scheme");
  spread("program.plain_ten_mib", "bare.down_ten_mib_scheme");
  spread("message_only.down_mib", "bare.down_mib_scheme");
  spread("program.mib", "bare.mib_scheme");
  spread("program.small", "bare.small_message");
  spread("program.small", "bare.small_relayed");
  spread("bare.small_relayed", "bare.small_message");
  // For each answer size, the message channel alone is compared with the program's own routing.
  std::printf("answers of a small call, message channel only / program:\n");
  for (int n : {4096, 16384, 65536, 262144}) {
    std::string key = "down_" + std::to_string(n);
    std::printf("  %6d bytes  %.2f\n", n,
                m(("message_only." + key).c_str()) / m(("program." + key).c_str()));
  }
  // Raw echo payloads are compared across the two forced routes, at the sizes program_page sends.
  std::printf("raw payloads, message channel / scheme:\n");
  for (int n : {0, 256, 1024, 4096, 16384, 65536, 131072}) {
    std::string key = "bytes_" + std::to_string(n);
    std::printf("  %6d bytes  %.2f\n", n,
                m(("message_only." + key).c_str()) / m(("scheme_only." + key).c_str()));
  }
}
