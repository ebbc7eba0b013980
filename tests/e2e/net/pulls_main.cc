// Large streamed answers that the page takes through the program's web-process extension, in the
// real web view under Xvfb: each arrives whole and in order, with a length known before the end
// and without; while the page's web process is busy and asks for nothing, the answer's download
// pauses (the server makes no more than the window and the socket buffers hold), and goes on
// when the page asks again; a body that breaks off after some pieces fails the call with the HTTP
// client's words; and a page that goes during a pull ends it, the download with it. Exit status 0
// when all passed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/support/page_harness.h"
#include "host/held_bytes.h"
#include "shell/dispatcher.h"
#include "support/call.h"
#include "support/net_fixture.h"

namespace {

using namespace brenk;

constexpr std::uint64_t kMiB = 1 << 20;
// Large enough that what the window, a piece on its way and the socket buffers hold is far less.
constexpr std::uint64_t kPausedSize = 96 * kMiB;
constexpr std::uint64_t kChunkedSize = 24 * kMiB;
constexpr std::uint64_t kCutSize = 16 * kMiB;
constexpr std::uint64_t kCutAfter = 10 * kMiB;
// More than the server can make before anything takes the answer's bytes: the page is pulling.
constexpr std::uint64_t kUnderWay = 24 * kMiB;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>pulls</title>
<script type="module">
const params = new URLSearchParams(location.search);
const base = params.get("base");
const watch = params.get("watch");
const ipc = window.__BRENK_IPC__;
const results = {};
async function check(name, fn) {
  try { results[name] = (await fn()) === true ? true : "failed"; } catch (e) { results[name] = "threw " + (e instanceof Error ? e.message : JSON.stringify(e)); }
}
const get = (fn) => ipc.invoke("net_fetch", new Uint8Array(0), { headers: {
  "x-brenk-url": base + "/.netlify/functions/" + fn, "x-brenk-method": "GET" } });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// How much of a route's body the server has made, asked without and with blocking the page.
const made = async (fn) => Number(await (await fetch(watch + "/made/" + fn)).text());
const madeNow = (fn) => { const x = new XMLHttpRequest(); x.open("GET", watch + "/made/" + fn, false); x.send(); return Number(x.responseText); };
// The body of a net_fetch answer, checked against the server's pattern.
const wholeBody = (answer, size) => {
  const head = new DataView(answer).getUint32(0);
  const body = new Uint8Array(answer, 4 + head);
  if (body.length !== size) return false;
  for (let i = 0; i < body.length; i++) if (body[i] !== ((i * 7 + (i >> 13)) & 255)) return false;
  return true;
};
const untilUnderWay = async (fn) => { while ((await made(fn)) < @UNDER_WAY@) await sleep(5); };

if (params.get("gone")) {
  await ipc.invoke("report", { reloaded: true, nothing_held: (await ipc.invoke("held", {})) === 0 });
} else {
  await check("paused_while_not_asked", async () => {
    const answer = get("sized");
    await untilUnderWay("sized");
    // The page's process does nothing else now, so the extension asks for no piece: the download
    // must stop short of the end.
    const from = madeNow("sized");
    let now = from;
    for (const until = performance.now() + 3000; performance.now() < until && now < @PAUSED@;) now = madeNow("sized");
    results.made_while_busy = [from, now];
    return now < @PAUSED@ && wholeBody(await answer, @PAUSED@);
  });
  await check("whole_without_length", async () => wholeBody(await get("chunked"), @CHUNKED@));
  await check("cut_after_pieces", async () => {
    const expected = await ipc.invoke("cut_error", {});
    try {
      await get("cut");
      return "answered";
    } catch (e) {
      return e === expected || "rejected with " + (e instanceof Error ? "Error " + e.message : JSON.stringify(e));
    }
  });
  // Goes while a body without end is pulled; the page loaded again reports.
  get("endless").catch(() => {});
  await untilUnderWay("endless");
  await ipc.invoke("report_first", results);
  location.replace(location.href + "&gone=1");
}
</script>)HTML";

std::uint8_t pattern(std::uint64_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 13)); }

// The next piece of a patterned body of `size` bytes (endless when 0), made as the peer takes it,
// a little slower than the program could take it, so that the page sees it under way.
std::string next_piece(std::atomic<std::uint64_t>& made, std::uint64_t size) {
  std::uint64_t at = made;
  std::uint64_t n = std::min<std::uint64_t>(size ? size - at : kMiB, kMiB / 4);
  std::string piece(n, '\0');
  for (std::uint64_t i = 0; i < n; ++i) piece[i] = static_cast<char>(pattern(at + i));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  made += n;
  return piece;
}

test::ServerReply body(std::atomic<std::uint64_t>& made, std::uint64_t size, bool chunked) {
  made = 0;
  test::ServerReply out{chunked ? "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n"
                                : "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(size) +
                                      "\r\n\r\n"};
  out.framed = chunked;
  out.chunks = [&made, size] { return next_piece(made, size); };
  return out;
}

// A body that breaks off after `kCutAfter` of `kCutSize` bytes.
test::ServerReply cut_body() {
  std::string bytes(kCutAfter, '\0');
  for (std::uint64_t i = 0; i < kCutAfter; ++i) bytes[i] = static_cast<char>(pattern(i));
  test::ServerReply out{"HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(kCutSize) +
                        "\r\n\r\n" + bytes};
  out.close = true;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::path data = argv[1];
  std::atomic<std::uint64_t> sized{0}, chunked{0}, endless{0};
  test::HttpsServer server([&](const test::ReceivedRequest& r) -> test::ServerReply {
    if (r.target.ends_with("/sized")) return body(sized, kPausedSize, false);
    if (r.target.ends_with("/chunked")) return body(chunked, kChunkedSize, true);
    if (r.target.ends_with("/endless")) return body(endless, 0, true);
    if (r.target.ends_with("/cut")) return cut_body();
    return test::reply(404, {}, "gone");
  });
  // Asked by the page's own fetch, so its connections stay apart from the program's.
  test::HttpsServer watch([&](const test::ReceivedRequest& r) {
    std::uint64_t n = r.target.ends_with("/sized")     ? sized.load()
                      : r.target.ends_with("/endless") ? endless.load()
                                                       : 0;
    return test::reply(200, {{"access-control-allow-origin", "*"}}, std::to_string(n));
  });
  test::use_service(server.base_url());
  // What the HTTP client says of the body cut short, which the page must see as the error.
  host::Answer cut =
      test::call("net_fetch", host::Json(nullptr),
                 test::bridge_headers(server.base_url() + "/.netlify/functions/cut"));
  host::Json cut_error = std::get<host::ErrorAnswer>(cut).value;

  std::string page = kPage;
  auto put = [&page](std::string_view name, std::uint64_t value) {
    for (std::size_t at; (at = page.find(name)) != std::string::npos;)
      page.replace(at, name.size(), std::to_string(value));
  };
  put("@PAUSED@", kPausedSize);
  put("@CHUNKED@", kChunkedSize);
  put("@UNDER_WAY@", kUnderWay);
  test::PageRun run;
  run.label = "pulls";
  run.config.service_base_url = server.base_url();
  run.files["/index.html"] = page;
  run.start_path = "/index.html?base=" + server.base_url() + "&watch=" + watch.base_url();
  run.data_dir = data;
  run.trusted_certificate = {test::test_certificates().cert_file, "127.0.0.1"};
  run.timeout = std::chrono::seconds(120);
  host::Json first;
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "report_first") {
      first = std::get<host::Json>(req.body);
      req.responder.respond(host::Json(true));
      return true;
    }
    if (req.name == "cut_error") {
      req.responder.respond(cut_error);
      return true;
    }
    if (req.name == "held") {
      req.responder.respond(host::Json(host::held_answer_bytes().held()));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };
  host::Json second = test::run_page(std::move(run));
  std::printf("pulls made while the page was busy: %s of %llu\n",
              first.value("made_while_busy", host::Json()).dump().c_str(),
              static_cast<unsigned long long>(kPausedSize));
  first.erase("made_while_busy");
  bool ok = test::all_checks_passed("pulls", first);
  ok = test::all_checks_passed("pulls after the page went", second) && ok;
  // The page that went stopped its pull: the download's connection closes and no more is made.
  bool closed = false;
  for (int i = 0; i < 300 && !closed; ++i) {
    closed = server.closed() == server.connections();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::uint64_t at_end = endless;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("pulls connections closed: %d of %d; endless body %llu, 0.5 s later %llu more\n",
              server.closed(), server.connections(), static_cast<unsigned long long>(at_end),
              static_cast<unsigned long long>(endless - at_end));
  ok = ok && closed && endless == at_end;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
