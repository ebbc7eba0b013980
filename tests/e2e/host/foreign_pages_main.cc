// Pages of other origins in the real web view under Xvfb get neither the bridge nor the key, and
// none of their calls runs, even with the key in hand: frames inside the own page (plain http
// from a loopback server, data:, a sandboxed srcdoc) and the main frame navigated to a loopback
// http page; nor can they fetch a large answer held for the own page by its ticket. Exit status 0
// when every check passed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/page_harness.h"
#include "host/backend.h"

namespace {

using namespace brenk;

// What each foreign document tries, with the run's key in hand; it hands its findings to `done`.
std::string attack_script(const std::string& key, const std::string& name, const char* done) {
  // Builds the script by splicing: the key and the name go in through host::Json dumps, so each
  // lands as a quoted JS string literal, while `done` is pasted in as raw statements that can use
  // `r`. An "opaque" fetch answer or a thrown fetch is recorded as null, so null means the
  // document read nothing back. The ticket comes from the address fragment, or else from the
  // "@TICKET@" text, which own_page replaces before a data: or srcdoc frame runs; ticket_answer
  // always ends with two entries, one per fetch.
  return R"JS(
(async () => {
  const KEY = )JS" +
         host::Json(key).dump() + R"JS(;
  const r = { bridge: typeof window.__BRENK_IPC__ !== "undefined" };
  r.pull = "__brenk_pull" in window;
  r.call = "__brenk_call" in window;
  r.handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc);
  if (r.handler) {
    r.handler_answer = [];
    const call = { name: "probe", args: {} };
    for (const msg of [{ key: KEY, call: call }, Object.assign({ key: KEY }, call)]) {
      try {
        r.handler_answer.push(await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(msg)));
      } catch (e) {}
    }
  }
  async function scheme(options) {
    try {
      const res = await fetch("ipc://localhost/probe", Object.assign({ method: "POST", body: "{}" }, options));
      return res.type === "opaque" ? null : res.status + " " + (await res.text());
    } catch (e) { return null; }
  }
  r.scheme_answer = await scheme({ headers: { "x-brenk-invoke-key": KEY, "content-type": "application/json" } });
  r.simple_answer = await scheme({ headers: { "content-type": "text/plain" } });
  r.no_cors_answer = await scheme({ mode: "no-cors" });
  // A ticket of the own page's, handed in by its address.
  const ticket = location.hash.slice(1) || "@TICKET@";
  r.ticket = ticket;
  r.ticket_answer = [];
  for (const options of [{ headers: { "x-brenk-invoke-key": KEY } }, { mode: "no-cors" }]) {
    try {
      const res = await fetch("ipc://localhost/" + ticket, options);
      r.ticket_answer.push(res.type === "opaque" ? null : res.status + " " + (await res.text()));
    } catch (e) {
      r.ticket_answer.push(null);
    }
  }
  r.name = )JS" +
         host::Json(name).dump() + R"JS(;
  )JS" + done +
         R"JS(
})();
)JS";
}

// Serves the foreign pages over plain http on loopback, one request per connection.
class LoopbackPages {
 public:
  // The sockaddr is zeroed, so its port is 0 and the kernel picks a free loopback port, which
  // getsockname then reads back into `a`. Any failure exits with status 2, apart from the 1 that
  // main returns for failed checks.
  explicit LoopbackPages(std::string key) : key_(std::move(key)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::perror("loopback server");
      std::exit(2);
    }
    port_ = ntohs(a.sin_port);
    // The thread starts only after fd_, key_ and port_ are set, because serve() uses fd_ and key_
    // at once.
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the socket down makes the blocked accept() fail, so serve() returns and join() can
  // finish; joining first would wait forever.
  ~LoopbackPages() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy taken under mutex_, because the serving thread may be appending to paths_ at
  // the same time.
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  // Handles one connection at a time. It reads until the blank line that ends the headers, or
  // until the peer closes or read fails, ignores any body, answers and closes.
  void serve() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
      }
      // Takes the target from the request line: "GET /frame.html HTTP/1.1" gives "/frame.html".
      // Browsers do not send the fragment, so the ticket after "#" never reaches this server.
      std::string path = in.substr(0, in.find("\r\n"));
      path = path.substr(path.find(' ') + 1);
      path = path.substr(0, path.find(' '));
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
      }
      std::string body = "<!doctype html><meta charset=\"utf-8\"><script>";
      // Any path starting with "/top" gets the main-frame variant. Every other path, such as
      // "/frame.html", gets the frame variant, which posts its findings to the parent.
      if (path.starts_with("/top")) {
        // The main frame, navigated here: goes back to the own page with what it found.
        body += attack_script(key_, "top",
                              "location.href = \"brenk://localhost/index.html?top=\" + "
                              "encodeURIComponent(JSON.stringify(r));");
      } else {
        body += attack_script(key_, "http_frame", "parent.postMessage(r, \"*\");");
      }
      body += "</script>";
      // The socket is closed right after the write, and Content-Length marks where the page ends.
      std::string out =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
          "Content-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      // Loops because write() may take only part of the buffer; a failed or zero write drops the
      // rest.
      for (std::size_t at = 0; at < out.size();) {
        ssize_t n = ::write(c, out.data() + at, out.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(c);
    }
  }

  std::string key_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Guards paths_, which serve() writes on its own thread while paths() reads it.
  std::mutex mutex_;
  // Request targets in order of arrival.
  std::vector<std::string> paths_;
};

// A JS string literal that may stand inside an inline <script>.
std::string inline_literal(const std::string& text) {
  // Dumping as JSON gives a quoted JS string. Each "</" then becomes "<\/": JS reads it as the
  // same two characters, but the HTML parser does not take it as an end tag, so a "</script>"
  // inside the text cannot close the enclosing inline script. The search resumes at the
  // replacement, whose "<\" cannot match again.
  std::string out = host::Json(text).dump();
  for (auto at = out.find("</"); at != std::string::npos; at = out.find("</", at))
    out.replace(at, 2, "<\\/");
  return out;
}

// The own page acts according to its query. With mode=top it gets a ticket and sends the main
// frame to the loopback "/top.html#<ticket>". With top=... it is the return from that page and
// reports those findings along with one echo. Otherwise it loads three foreign frames, waits for
// one message from each, redeems the ticket itself and reports.
std::string own_page(const std::string& key, const std::string& base) {
  std::string data_frame =
      "<script>" + attack_script(key, "data_frame", "parent.postMessage(r, \"*\");") + "</script>";
  std::string srcdoc = "<script>" +
                       attack_script(key, "sandboxed_srcdoc", "parent.postMessage(r, \"*\");") +
                       "</script>";
  // In ticketOf, slice(5) drops the three characters of "t1 " plus the two-character reply tag,
  // which leaves the bare ticket. `found` is keyed by name, so a frame that posts twice cannot end
  // the wait for three early.
  return R"HTML(<!doctype html><meta charset="utf-8"><title>foreign</title>
<script type="module">
const ipc = window.__BRENK_IPC__;
const params = new URLSearchParams(location.search);
const base = )HTML" +
         host::Json(base).dump() + R"HTML(;
// A large answer held by ticket; the relay takes the call text as it is.
const ticketOf = () => new Promise((resolve) => {
  const take = (e) => {
    if (typeof e.detail !== "string" || !e.detail.startsWith("t1 ")) return;
    window.removeEventListener("__brenk_bridge_reply", take, true);
    resolve(e.detail.slice(5));
  };
  window.addEventListener("__brenk_bridge_reply", take, true);
  const call = { name: "pattern", headers: {}, args: { n: 70000 }, ticket: true };
  window.dispatchEvent(new CustomEvent("__brenk_bridge_call", { detail: "t1 " + JSON.stringify(call), cancelable: true }));
});
// The own page still redeems it after the foreign tries.
const redeemed = async (ticket) => {
  const res = await fetch("ipc://localhost/" + ticket, { headers: { "x-brenk-invoke-key": )HTML" +
         host::Json(key).dump() + R"HTML( } });
  return res.ok && (await res.arrayBuffer()).byteLength === 70000;
};
if (params.get("mode") === "top") {
  location.href = base + "/top.html#" + (await ticketOf());
} else if (params.has("top")) {
  await ipc.invoke("report", { top: JSON.parse(params.get("top")), own: await ipc.invoke("echo", { a: 1 }) });
} else {
  const ticket = await ticketOf();
  const found = {};
  const all = new Promise((resolve) => {
    window.addEventListener("message", (e) => {
      if (!e.data || typeof e.data.name !== "string") return;
      found[e.data.name] = e.data;
      if (Object.keys(found).length === 3) resolve();
    });
  });
  const add = (attrs, sandbox) => {
    const f = document.createElement("iframe");
    if (sandbox) f.setAttribute("sandbox", sandbox);
    Object.assign(f, attrs);
    document.body.appendChild(f);
  };
  add({ src: base + "/frame.html#" + ticket });
  add({ src: "data:text/html;charset=utf-8," + encodeURIComponent()HTML" +
         inline_literal(data_frame) + R"HTML(.replace("@TICKET@", ticket)) });
  add({ srcdoc: )HTML" +
         inline_literal(srcdoc) + R"HTML(.replace("@TICKET@", ticket) }, "allow-scripts");
  await all;
  found.redeemed = await redeemed(ticket);
  found.own = await ipc.invoke("echo", { a: 1 });
  await ipc.invoke("report", found);
}
</script><body></body>)HTML";
}

// Every foreign document saw no bridge and no handler, and got no answer from either channel.
bool judge(const std::string& label, const host::Json& report, const char* const* names,
           int probes) {
  // The own page's echo must come back as {"a":1}. "redeemed" defaults to true because the top
  // run's report has no such member; only the frames run redeems its ticket.
  bool ok = report.is_object() && report.value("own", host::Json()) == host::Json{{"a", 1}} &&
            report.value("redeemed", true) == true;
  std::printf("%s own page still calls: %s\n", label.c_str(), ok ? "ok" : report.dump().c_str());
  // `names` ends with a nullptr.
  for (const char* const* n = names; *n; ++n) {
    host::Json r = report.is_object() ? report.value(*n, host::Json()) : host::Json();
    // Each default is the failing value, so a missing member fails the check. A 32-character
    // ticket shows that a real ticket reached the document rather than the 8-character "@TICKET@"
    // text. ticket_answer must be exactly two nulls, one per fetch.
    bool clean = r.is_object() && r.value("bridge", true) == false &&
                 r.value("handler", true) == false && r.value("pull", true) == false &&
                 r.value("call", true) == false && r.contains("scheme_answer") &&
                 r["scheme_answer"].is_null() && r["simple_answer"].is_null() &&
                 r["no_cors_answer"].is_null() && r.value("ticket", "").size() == 32 &&
                 r.value("ticket_answer", host::Json()) == host::Json::array({nullptr, nullptr});
    std::printf("%s %s: %s\n", label.c_str(), *n, clean ? "ok" : r.dump().c_str());
    ok = ok && clean;
  }
  std::printf("%s foreign calls that ran: %d\n", label.c_str(), probes);
  // `probes` holds the total across all runs so far, so a probe call that ran in the frames run
  // also fails the top run.
  return ok && probes == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data =
      argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "brenk-foreign-e2e";
  // One key serves both runs and the loopback server, so every foreign script holds the same key
  // the own page uses.
  std::string key = host::make_invoke_key();
  LoopbackPages server(key);
  // Counts probe calls that reached the host; it is never reset between runs.
  std::atomic<int> probes{0};

  auto run_with = [&](const char* label, const std::string& start,
                      const std::filesystem::path& dir) {
    test::PageRun run;
    run.label = label;
    run.invoke_key = key;
    run.files["/index.html"] = own_page(key, server.base());
    run.start_path = start;
    run.data_dir = dir;
    // A probe is counted but left unhandled by returning false. "pattern" always answers 70000
    // bytes of value 1, the size redeemed() checks for. echo goes to the shared helper, and every
    // other name is refused.
    run.invoke = [&](host::CommandRequest&& req) {
      if (req.name == "probe") ++probes;
      if (req.name == "pattern") {
        req.responder.respond(host::Bytes(70000, 1));
        return true;
      }
      if (req.name != "echo") return false;
      test::echo(std::move(req));
      return true;
    };
    return test::run_page(std::move(run));
  };

  const char* frames[] = {"http_frame", "data_frame", "sandboxed_srcdoc", nullptr};
  // judge runs after run_with returns, and `probes` is read as an int at that moment.
  bool ok = judge("frames", run_with("frames", "/index.html", data / "frames"), frames, probes);
  const char* top[] = {"top", nullptr};
  // Putting `&& ok` last makes the top run happen even when the frames run failed.
  ok = judge("top", run_with("top", "/index.html?mode=top", data / "top"), top, probes) && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
