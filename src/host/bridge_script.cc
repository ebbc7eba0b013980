#include "host/bridge_script.h"

#include "host/command.h"

namespace brenk::host {

namespace {

// window.__BRENK_IPC__, the page's channel to the host:
//   invoke(name, args, options) -> Promise of the JSON answer, or an ArrayBuffer for a raw
//     answer; rejects with the host's error value. `args` is a JSON value, or an ArrayBuffer /
//     typed array sent as raw bytes; options.headers become request headers; with
//     options.keepalive the call outlives the page (see HostCore::handle_call).
//   listen(event, fn) -> Promise of a function that removes the listener; fn gets
//     {event, id, payload}.
//   usingMessageFallback() -> whether every call now travels over the script-message handler.
// JSON calls and small raw payloads travel over the script-message handler "ipc" (two messages
// inside the web view), raw payloads from 4 KiB on as POST ipc://localhost/<encoded name> (the
// scheme moves all but the smallest bodies faster), except keepalive calls, which always go as
// messages: a page that is going still posts a message, while the web view cancels the scheme
// requests it starts then. When one of the two fails, every call goes over the other for the rest
// of the page's life, after telling the launch log once ("ipc_fallback"), the failed call too:
// each call carries an id of its own ("<page>.<n>", the page load's random text and its count of
// calls) that the host keeps, so that one it has taken already does not run a second time (see
// host/call_ledger.h).
// Bytes on the message channel travel as Base64 text both ways (see host/message_call.h), except
// large answers: while the scheme works, a message call lets the host answer those with a one-time
// ticket, and the bytes come by GET ipc://localhost/<ticket> with the key. The
// script-message handler lives in the bridge's own script world, which only the relay below runs
// in, so no other frame can post to it. The page reaches the relay with DOM events on its own
// window, which both worlds share and which no other origin can dispatch to; the events are handled
// at once on the page's thread (a message port would cost extra trips through the UI process on
// every call). When the program's web-process extension offers its call function, the bridge sends
// the same text through it instead, as one message without the relay's two events, which cost a
// tenth of a small call. A document of another origin, or a frame that is not the top one, gets
// neither the channel nor the key.
constexpr std::string_view kBridge = R"JS((function () {
  "use strict";
  // The program's web-process extension, when it is there, carries calls in one message each and
  // hands large answers over in one message, or in pieces while they still arrive; only the bridge
  // keeps its functions.
  const extensionCall = typeof window.@CALL@ === "function" ? window.@CALL@ : null;
  const extensionPull = typeof window.@PULL@ === "function" ? window.@PULL@ : null;
  delete window.@CALL@;
  delete window.@PULL@;
  if (window.top !== window || !(@ORIGINS@).includes(location.origin)) return;
  if (window.__BRENK_IPC__) return;
  const KEY = @KEY@;
  const KEY_HEADER = "x-brenk-invoke-key";
  // Call ids: this page load's random text, then the count of its calls.
  const ID_HEADER = "x-brenk-call-id";
  const PAGE = (() => {
    const r = new Uint32Array(2);
    crypto.getRandomValues(r);
    return r[0].toString(36) + r[1].toString(36);
  })();
  let calls = 0;
  // Relay answers: "<id> r<reply>", or "<id> f<why the channel failed>".
  const pending = new Map();
  let nextCall = 1;
  window.addEventListener("@REPLY_EVENT@", (e) => {
    const text = e.detail;
    if (typeof text !== "string") return;
    const at = text.indexOf(" ");
    const done = pending.get(Number(text.slice(0, at)));
    if (!done) return;
    e.stopImmediatePropagation();
    pending.delete(Number(text.slice(0, at)));
    done(text.slice(at + 1));
  }, true);
  const callbacks = new Map();
  let nextCallback = 1;

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const toU8 = (v) =>
    v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  function headerObject(h) {
    if (!h) return {};
    if (typeof Headers !== "undefined" && h instanceof Headers) return Object.fromEntries(h.entries());
    if (Array.isArray(h)) return Object.fromEntries(h);
    return Object.assign({}, h);
  }

  async function overScheme(name, args, headers, id) {
    const h = Object.assign({}, headers);
    h[KEY_HEADER] = KEY;
    h[ID_HEADER] = id;
    let body;
    if (isBytes(args)) {
      body = toU8(args);
      h["content-type"] = "application/octet-stream";
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      h["content-type"] = "application/json";
    }
    return fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST", body: body, headers: h });
  }

  async function answerOf(res) {
    const type = res.headers.get("content-type") || "";
    if (res.ok && type.startsWith("application/octet-stream")) {
      const stream = res.headers.get("@STREAM_HEADER@");
      if (!stream) return res.arrayBuffer();
      try {
        return await res.arrayBuffer();
      } catch (e) {
        throw await streamFailure(stream, e);
      }
    }
    const text = await res.text();
    const value = text ? JSON.parse(text) : null;
    if (!res.ok) throw value;
    return value;
  }

  // Why a streamed answer's body failed, as the command's error: the web view tells only that it
  // did, and the host keeps why under the name the answer came with. `e` when the host has none.
  async function streamFailure(name, e) {
    try {
      const res = await fetch("ipc://localhost/" + name, { headers: { [KEY_HEADER]: KEY } });
      if (res.ok) return await res.json();
    } catch (_) {}
    return e;
  }

  const nativeBase64 = typeof Uint8Array.prototype.toBase64 === "function" && typeof Uint8Array.fromBase64 === "function";
  function toBase64(u8) {
    if (nativeBase64) return u8.toBase64();
    let text = "";
    for (let i = 0; i < u8.length; i += 0x8000) text += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(text) {
    if (nativeBase64) return Uint8Array.fromBase64(text);
    const s = atob(text);
    const u8 = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) u8[i] = s.charCodeAt(i);
    return u8;
  }

  // "r<reply>", or "f<why the channel failed>".
  function callExtension(text) {
    return new Promise((resolve) => {
      extensionCall(KEY + "\n" + text, (kind, value) => resolve((kind === "reply" ? "r" : "f") + value));
    });
  }
  function callRelay(text) {
    const id = nextCall++;
    return new Promise((resolve, reject) => {
      pending.set(id, resolve);
      // The relay cancels the event it takes; an event nobody took means there is no channel.
      if (window.dispatchEvent(new CustomEvent("@CALL_EVENT@", { detail: id + " " + text, cancelable: true }))) {
        pending.delete(id);
        reject(new Error("no message channel in this page"));
      }
    });
  }

  // The reply text; throws only when the channel itself fails.
  async function postCall(name, args, headers, id, keepalive) {
    const head = { name: name, id: id };
    if (keepalive) head.keepalive = true;
    for (const h in headers) {
      head.headers = headers;
      break;
    }
    if (extensionPull || !viaMessage) head.ticket = true;
    if (!isBytes(args)) head.args = args === undefined ? {} : args;
    let text = JSON.stringify(head);
    if (isBytes(args)) text += "\n" + toBase64(toU8(args));
    const answer = await (extensionCall ? callExtension(text) : callRelay(text));
    if (answer[0] !== "r" || answer.length < 2) throw new Error(answer[0] === "f" ? answer.slice(1) : "no reply from the message channel");
    return answer.slice(1);
  }

  // The answer, or a promise of it for bytes held by ticket.
  function answerOfReply(reply) {
    if (reply[0] === "j") return JSON.parse(reply.slice(1));
    if (reply[0] === "b") return fromBase64(reply.slice(1)).buffer;
    if (reply[0] === "t") return answerOfTicket(reply.slice(1));
    const value = JSON.parse(reply.slice(1));
    if (reply[0] === "e") throw value;
    return value;
  }

  async function answerOfTicket(ticket) {
    if (extensionPull) {
      return new Promise((resolve, reject) => {
        extensionPull(KEY, ticket, (kind, value) => {
          if (kind === "bytes") return resolve(value);
          if (kind === "error") return reject(JSON.parse(value));
          reject(new Error("the answer could not be fetched: " + value));
        });
      });
    }
    let res;
    try {
      res = await fetch("ipc://localhost/" + ticket, { headers: { [KEY_HEADER]: KEY } });
    } catch (e) {
      // The answer is lost with the scheme: this call fails, later ones keep to messages.
      viaMessage = true;
      fellBack(e);
      throw new Error("the answer could not be fetched: " + String(e && e.message ? e.message : e));
    }
    return answerOf(res);
  }

  // From this size on, a payload moves faster over the scheme than as Base64 in a message.
  const SCHEME_BYTES = 4096;
  let viaMessage = false; // the scheme failed: every call over script messages
  let viaScheme = false; // the message channel failed: every call over the scheme
  let noted = false;
  function fellBack(e) {
    if (noted) return;
    noted = true;
    invoke("web_note", { ev: "ipc_fallback", detail: String(e && e.message ? e.message : e).slice(0, 300) }).catch(() => {});
  }

  // A call that failed with its channel goes once more over the other with the same id: the host
  // runs it only if it never got it, and otherwise answers the repeat with the call's answer
  // (while it still runs) or an error. The call is posted before the first await.
  async function invoke(name, args, options) {
    const headers = headerObject(options && options.headers);
    const keepalive = !!(options && options.keepalive);
    const id = PAGE + "." + ++calls;
    if (!viaMessage && !viaScheme) {
      if (isBytes(args) && args.byteLength >= SCHEME_BYTES && !keepalive) {
        let res = null;
        try {
          res = await overScheme(name, args, headers, id);
        } catch (e) {
          viaMessage = true;
          fellBack(e);
        }
        if (res) return answerOf(res);
      } else {
        let reply = null;
        try {
          reply = await postCall(name, args, headers, id, keepalive);
        } catch (e) {
          viaScheme = true;
          fellBack(e);
        }
        if (reply !== null) return answerOfReply(reply);
      }
    }
    if (viaMessage) return answerOfReply(await postCall(name, args, headers, id, keepalive));
    return answerOf(await overScheme(name, args, headers, id));
  }

  async function listen(event, fn) {
    const handler = nextCallback++;
    callbacks.set(handler, fn);
    let id;
    try {
      id = await invoke("plugin:event|listen", { event: event, target: { kind: "Any" }, handler: handler });
    } catch (e) {
      callbacks.delete(handler);
      throw e;
    }
    return () => {
      callbacks.delete(handler);
      return invoke("plugin:event|unlisten", { event: event, eventId: id });
    };
  }

  function deliver(event, payload, targets) {
    for (const t of targets) {
      const fn = callbacks.get(t.handler);
      if (!fn) continue;
      try {
        fn({ event: event, id: t.id, payload: payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, "__BRENK_IPC__", {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      deliver: deliver,
      usingMessageFallback: () => viaMessage,
    }),
    writable: false,
    configurable: false,
  });
})();
)JS";

// Runs in the bridge's script world of the top frame: takes each call event of the page's own
// window ("<id> <call head>", then a line break and Base64 for a raw payload), passes the call to
// the script-message handler behind the run's key (see host/message_call.h), and answers with a
// reply event: "<id> r" and the handler's text, or "<id> f" and why the handler failed.
constexpr std::string_view kRelay = R"JS((function () {
  "use strict";
  if (window.top !== window || !(@ORIGINS@).includes(location.origin)) return;
  const KEY = @KEY@;
  const handler = window.webkit.messageHandlers.ipc;
  const answer = (text) => window.dispatchEvent(new CustomEvent("@REPLY_EVENT@", { detail: text }));
  window.addEventListener("@CALL_EVENT@", (e) => {
    const text = e.detail;
    if (typeof text !== "string") return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const at = text.indexOf(" ");
    const id = text.slice(0, at);
    // The key on a line of its own, first: the host reads it only there, so nothing of the
    // page's text behind it can stand in for it, and the host reads that text strictly.
    handler.postMessage(KEY + "\n" + text.slice(at + 1)).then(
      (reply) => answer(id + (typeof reply === "string" ? " r" + reply : " fno reply")),
      (err) => answer(id + " f" + String(err && err.message ? err.message : err)));
  }, true);
})();
)JS";

// Ctrl with "-", "=" / "+", "0" and Ctrl with the wheel change the page's zoom level (from 1 on
// each load, 0.2 steps, kept between 0.2 and 10) through the web view's zoom command.
constexpr std::string_view kZoom = R"JS((function () {
  "use strict";
  let level = 1;
  function apply(next) {
    level = Math.min(10, Math.max(0.2, Math.round(next * 10) / 10));
    if (window.__BRENK_IPC__) window.__BRENK_IPC__.invoke("plugin:webview|set_webview_zoom", { value: level }).catch(() => {});
  }
  window.addEventListener("keydown", (e) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    if (e.key === "-") apply(level - 0.2);
    else if (e.key === "=" || e.key === "+") apply(level + 0.2);
    else if (e.key === "0") apply(1);
    else return;
    e.preventDefault();
  }, true);
  window.addEventListener("wheel", (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    apply(e.deltaY < 0 ? level + 0.2 : level - 0.2);
  }, { passive: false, capture: true });
})();
)JS";

std::string fill(std::string_view source, std::string_view invoke_key,
                 const std::vector<std::string>& origins) {
  std::string script(source);
  auto put = [&script](std::string_view mark, const std::string& value) {
    for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at)) {
      script.replace(at, mark.size(), value);
      at += value.size();
    }
  };
  put("@ORIGINS@", Json(origins).dump());
  put("@CALL_EVENT@", "__brenk_bridge_call");
  put("@REPLY_EVENT@", "__brenk_bridge_reply");
  put("@CALL@", std::string(kCallFunction));
  put("@PULL@", std::string(kPullFunction));
  put("@STREAM_HEADER@", std::string(kStreamHeader));
  // Last, so that nothing in the key is read as a mark.
  put("@KEY@", Json(std::string(invoke_key)).dump());
  return script;
}

}  // namespace

std::string bridge_script(std::string_view invoke_key, const std::vector<std::string>& origins) {
  return fill(kBridge, invoke_key, origins);
}

std::string bridge_relay_script(std::string_view invoke_key,
                                const std::vector<std::string>& origins) {
  return fill(kRelay, invoke_key, origins);
}

std::vector<std::string> own_page_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> patterns;
  for (const auto& origin : origins) patterns.push_back(origin + "/*");
  return patterns;
}

std::string zoom_shortcuts_script() { return std::string(kZoom); }

}  // namespace brenk::host
