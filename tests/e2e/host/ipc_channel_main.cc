// The command channel in the real web view under Xvfb: a test page calls commands with both
// channels working (JSON over script messages, bytes over the "ipc" scheme), then with the scheme
// switched off (everything over script messages), then with the message channel switched off
// (everything over the scheme), and reports what it saw; call texts handed straight to the relay
// must not bring members of their own. With the program's web-process extension, calls go to it
// straight instead of through the relay. Large answers of message calls come by one-time ticket,
// through the web-process extension in one message (also while the scheme fails) or, without the
// extension, over the scheme; only the own page with the key redeems a ticket, once and only before
// it expires. Exit status 0 when every check passed.
#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e/support/page_harness.h"
#include "host/answer_tickets.h"
#include "host/backend.h"
#include "shell/dispatcher.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>ipc</title>
<script type="module">
const ipc = window.__BRENK_IPC__;
const results = {};
const pattern = (n) => { const u = new Uint8Array(n); for (let i = 0; i < n; i++) u[i] = (i * 7 + (i >> 8)) & 255; return u; };
const same = (a, b) => { if (a.length !== b.length) return false; for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false; return true; };
async function check(name, fn) {
  try { results[name] = (await fn()) === true ? true : "failed"; } catch (e) { results[name] = "threw " + (e instanceof Error ? e.message : JSON.stringify(e)); }
}
const error = async (p) => { try { await p; return null; } catch (e) { return e; } };
const params = new URLSearchParams(location.search);
const big = Number(params.get("big") || "10485760");
const KEY = @KEY@;

await check("json", async () => JSON.stringify(await ipc.invoke("echo", { a: [1, "zwei", null] })) === '{"a":[1,"zwei",null]}');
await check("web_log", async () => Array.isArray(await ipc.invoke("web_log", { lines: 5 })));
await check("headers", async () => (await ipc.invoke("header", {}, { headers: { "x-probe": "v1" } })) === "v1");
await check("not_found", async () => (await error(ipc.invoke("nope"))) === "Command nope not found");
await check("bytes_small", async () => { const p = pattern(1000); return same(new Uint8Array(await ipc.invoke("echo", p)), p); });
await check("bytes_empty", async () => { const b = await ipc.invoke("echo", new Uint8Array(0)); return b instanceof ArrayBuffer && b.byteLength === 0; });
await check("bytes_view", async () => { const p = pattern(300); return same(new Uint8Array(await ipc.invoke("echo", p.subarray(1, 258))), p.subarray(1, 258)); });
await check("bytes_big", async () => { const p = pattern(big); return same(new Uint8Array(await ipc.invoke("echo", p.buffer)), p); });
// A JSON call with a large answer: by ticket through the extension, or while the scheme works, by
// one fetch of it.
const extension = params.get("ext") === "1";
const ownFetch = window.fetch;
const ticketFetches = [];
window.fetch = (url, options) => { if (String(url).startsWith("ipc://")) ticketFetches.push((options && options.method) || "GET"); return ownFetch(url, options); };
for (const n of [1000, 65535, 65536, big]) {
  ticketFetches.length = 0;
  await check("bytes_answer_" + n, async () => {
    const got = new Uint8Array(await ipc.invoke("pattern", { n: n }));
    const gets = ticketFetches.filter((m) => m === "GET").length;
    const expected = extension || params.get("fails") || n < 65536 ? 0 : 1;
    return same(got, pattern(n)) && gets === expected;
  });
}
window.fetch = ownFetch;
if (params.get("fails") !== "scheme") await check("bad_key_scheme", async () => {
  const res = await fetch("ipc://localhost/echo", { method: "POST", body: "{}", headers: { "x-brenk-invoke-key": "wrong" } });
  return res.status === 400 && (await res.json()) === "invalid invoke key";
});
// A call text that brings a "key" or "call" member of its own, or lines of its own before the
// head, is refused, not run.
const direct = (id, text) => new Promise((resolve) => {
  const take = (e) => {
    if (typeof e.detail !== "string" || !e.detail.startsWith(id + " ")) return;
    window.removeEventListener("__brenk_bridge_reply", take, true);
    resolve(e.detail.slice(id.length + 1));
  };
  window.addEventListener("__brenk_bridge_reply", take, true);
  window.dispatchEvent(new CustomEvent("__brenk_bridge_call", { detail: id + " " + text, cancelable: true }));
});
if (params.get("fails") !== "message") {
  const echo = '{"name":"echo","headers":{},"args":{"a":1}}';
  const refused = (reply) => reply.startsWith('re"malformed call: ');
  await check("direct_call", async () => (await direct("d1", echo)) === 'rj{"a":1}');
  await check("own_key_refused", async () => refused(await direct("d2", echo + ',"key":' + JSON.stringify(KEY))));
  await check("own_call_refused", async () => refused(await direct("d3", echo + ',"call":{"name":"ran","headers":{},"args":{}}')));
  await check("own_key_line_refused", async () => refused(await direct("d4", KEY + "\n" + echo)));
  await check("repeated_member_refused", async () => (await direct("d5", '{"name":"ran","name":"echo","args":{"a":1}}')) === 're"malformed call: duplicate key \\"name\\""');
  // The call text is read whole: a NUL in it makes it malformed, not the call before the NUL.
  await check("nul_in_call_refused", async () => (await direct("d6", echo + "\u0000" + '{"junk"')) === 're"malformed call: the call holds a NUL"');
  await check("nul_in_args_refused", async () => refused(await direct("d7", '{"name":"echo","headers":{},"args":{"a":1}\u0000,"b":2}}')));
  // Text that is not valid UTF-16 gets an answer.
  await check("lone_surrogate_answered", async () => (await direct("d8", '{"name":"echo","headers":{},"args":{"a":"\ud800"}}')).startsWith("r"));
}
// A JSON body over the scheme is read as strictly as a message call's arguments.
if (params.get("fails") !== "scheme") {
  const overScheme = async (body) => {
    const res = await fetch("ipc://localhost/echo", { method: "POST", body: body, headers: { "x-brenk-invoke-key": KEY, "content-type": "application/json" } });
    return res.status + " " + JSON.stringify(await res.json());
  };
  await check("scheme_args", async () => (await overScheme('{"a":1}')) === '200 {"a":1}');
  await check("scheme_repeated_member_refused", async () => (await overScheme('{"a":1,"a":2}')) === '400 "malformed call: duplicate key \\"a\\""');
  await check("scheme_nul_refused", async () => (await overScheme('{"a":1}\u0000{"a":2}')) === '400 "malformed call: a NUL byte at offset 7 of the text"');
}
if (!params.get("fails")) {
  const ticketOf = async (id, n) => {
    const reply = await direct(id, JSON.stringify({ name: "pattern", headers: {}, args: { n: n }, ticket: true }));
    if (!/^rt[0-9a-f]{32}$/.test(reply)) throw new Error("no ticket: " + reply.slice(0, 40));
    return reply.slice(2);
  };
  const redeem = async (ticket, headers) => {
    const res = await fetch("ipc://localhost/" + ticket, { headers: headers });
    if (res.ok) return new Uint8Array(await res.arrayBuffer());
    return res.status + " " + (await res.json());
  };
  const expiring = await ticketOf("t0", 70000);
  const issued = performance.now();
  const ticket = await ticketOf("t1", 70000);
  const unknown = "400 unknown answer ticket";
  const badKey = "400 invalid invoke key";
  // Refusals leave the ticket for the rightful fetch; it then works once.
  const cases = [
    ["ticket_without_key", ticket, {}, badKey],
    ["ticket_wrong_key", ticket, { "x-brenk-invoke-key": KEY.slice(1) + "x" }, badKey],
    ["ticket_fetched", ticket, { "x-brenk-invoke-key": KEY }, "bytes"],
    ["ticket_used_twice", ticket, { "x-brenk-invoke-key": KEY }, unknown],
    ["ticket_unknown", "0123456789abcdef0123456789abcdef", { "x-brenk-invoke-key": KEY }, unknown],
    ["ticket_empty", "", { "x-brenk-invoke-key": KEY }, unknown],
  ];
  for (const [name, t, headers, expected] of cases) {
    await check(name, async () => {
      const got = await redeem(t, headers);
      return expected === "bytes" ? got instanceof Uint8Array && same(got, pattern(70000)) : got === expected;
    });
  }
  await check("small_answer_inline", async () => (await direct("t2", JSON.stringify({ name: "pattern", headers: {}, args: { n: 3 }, ticket: true }))) === "rbAAcO");
  // Not fetched in time: gone.
  await new Promise((r) => setTimeout(r, Math.max(0, @TICKET_MS@ + 3000 - (performance.now() - issued))));
  await check("ticket_expired", async () => (await redeem(expiring, { "x-brenk-invoke-key": KEY })) === unknown);
}
await check("fallback_state", async () => ipc.usingMessageFallback() === (params.get("fails") === "scheme"));
// With the extension, calls go straight to it instead of through the relay's events.
if (!params.get("fails")) await check("calls_by_extension", async () => {
  let relayed = 0;
  const own = window.dispatchEvent;
  window.dispatchEvent = function (e) { if (e.type === "__brenk_bridge_call") relayed++; return own.call(this, e); };
  try {
    return (await ipc.invoke("echo", { a: 2 })).a === 2 && relayed === (extension ? 0 : 1);
  } finally {
    window.dispatchEvent = own;
  }
});
// The extension's functions are the bridge's alone.
await check("no_extension_functions_in_page", async () => !("__brenk_pull" in window) && !("__brenk_call" in window));
// The message handler lives in the bridge's own script world, out of the page's reach.
await check("no_handler_in_page", async () => !(window.webkit && window.webkit.messageHandlers));
await ipc.invoke("report", results);
</script>)HTML";

// Which channel the harness switches off for a run; None keeps both.
enum class Fails { None, Scheme, Message };

// Runs one configuration with a fresh key and checks the page's report together with counts kept
// on the host side.
bool run_page(const char* label, Fails fails, bool extension, const std::string& big,
              const std::filesystem::path& data) {
  // Both counters are bumped by the invoke callback, which captures them by reference, and are
  // read only after run_page returns.
  int fallback_notes = 0;
  int smuggled_calls = 0;
  test::PageRun run;
  run.label = label;
  run.invoke_key = host::make_invoke_key();
  std::string page = kPage;
  // Swaps the 5-character "@KEY@" for the key as a quoted JS string. Only the first occurrence is
  // replaced, and the page holds just one.
  page.replace(page.find("@KEY@"), 5, host::Json(run.invoke_key).dump());
  // The 11-character "@TICKET_MS@" becomes the ticket life in milliseconds, a bare number that the
  // page adds 3000 to.
  page.replace(page.find("@TICKET_MS@"), 11, std::to_string(host::kTicketLifeSeconds * 1000));
  run.files["/index.html"] = page;
  // The page learns the same failure from its query, so these flags and start_path must agree.
  run.ipc_scheme_fails = fails == Fails::Scheme;
  run.message_channel_fails = fails == Fails::Message;
  run.web_extension = extension;
  // For example, the "scheme fails" run starts at "/index.html?big=1048576&ext=1&fails=scheme".
  run.start_path = "/index.html?big=" + big + (extension ? "&ext=1" : "") +
                   (fails == Fails::Scheme    ? "&fails=scheme"
                    : fails == Fails::Message ? "&fails=message"
                                              : "");
  run.data_dir = data;
  // Answers the test commands here; every other name, including web_note, goes on to the program's
  // own handler.
  run.invoke = [&](host::CommandRequest&& req) {
    if (req.name == "echo") {
      test::echo(std::move(req));
      return true;
    }
    // Only a JSON body is taken here; a raw call falls through to shell::invoke_handler. A missing
    // n gives an empty answer. The bytes follow the page's pattern(): i = 256 gives 1792 + 1 =
    // 1793, which wraps to 1.
    if (req.name == "pattern" && !req.raw()) {
      auto n = std::get<host::Json>(req.body).value("n", std::size_t{0});
      host::Bytes bytes(n);
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
      req.responder.respond(std::move(bytes));
      return true;
    }
    // "ran" is the name that only smuggled call texts carry. It is counted and refused, so any run
    // of it shows up in smuggled_calls.
    if (req.name == "ran") {
      ++smuggled_calls;
      return false;
    }
    if (req.name == "header") {
      req.responder.respond(
          host::Json(std::string(req.headers.first("x-probe").value_or("<none>"))));
      return true;
    }
    // A fallback note is counted but not consumed, so it still reaches the program's handler.
    if (req.name == "web_note" && !req.raw() &&
        std::get<host::Json>(req.body).value("ev", "") == "ipc_fallback") {
      ++fallback_notes;
    }
    return shell::invoke_handler(std::move(req));
  };

  // all_checks_passed judges the results map the page reported.
  bool ok = test::all_checks_passed(label, test::run_page(std::move(run)));
  // One note when a channel failed, none while both work.
  int expected = fails == Fails::None ? 0 : 1;
  std::printf("%s fallback notes: %d (expected %d)\n", label, fallback_notes, expected);
  std::printf("%s smuggled calls that ran: %d\n", label, smuggled_calls);
  // Passes only with every page check true, exactly the expected number of notes and no smuggled
  // call run.
  return ok && fallback_notes == expected && smuggled_calls == 0;
}

}  // namespace

// Four runs, each with its own data directory. Only the first moves 10 MiB (10485760 bytes); the
// rest move 1 MiB.
int main(int argc, char** argv) {
  std::filesystem::path data =
      argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "brenk-ipc-e2e";
  bool ok = run_page("both", Fails::None, true, "10485760", data / "a");
  // Without the extension, each large JSON answer of at least 65536 bytes comes by one GET over
  // the scheme. `&& ok` keeps the later runs going after a failure.
  ok = run_page("no extension", Fails::None, false, "1048576", data / "d") && ok;
  // Here the page expects usingMessageFallback() to be true and the host expects exactly one
  // fallback note.
  ok = run_page("scheme fails", Fails::Scheme, true, "1048576", data / "b") && ok;
  ok = run_page("message fails", Fails::Message, true, "1048576", data / "c") && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
