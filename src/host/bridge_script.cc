#include "host/bridge_script.h"

#include "host/command.h"

namespace brenk::host {

namespace {

// window.__BRENK_IPC__, the page's channel to the host:
//   invoke(name, args, options) -> Promise of the JSON answer, or an ArrayBuffer for a raw
//     answer; rejects with the host's error value. `args` is a JSON value, or an ArrayBuffer /
//     typed array sent as raw bytes; options.headers become request headers.
//   listen(event, fn) -> Promise of a function that removes the listener; fn gets
//     {event, id, payload}.
//   usingMessageFallback() -> whether calls now travel over the script-message handler.
// Calls travel as POST ipc://localhost/<encoded name>; when that scheme fails, over the
// script-message handler "ipc" for the rest of the page's life (raw bytes as an array of byte
// values), after telling the launch log once ("ipc_fallback").
// The script-message handler lives in the bridge's own script world, which only the relay below
// runs in, so no other frame can post to it; the page reaches the relay through a message port
// handed over at document start. A document of another origin, or a frame that is not the top
// one, gets neither the channel nor the key.
constexpr std::string_view kBridge = R"JS((function () {
  "use strict";
  if (window.top !== window || !(@ORIGINS@).includes(location.origin)) return;
  if (window.__BRENK_IPC__) return;
  const KEY = @KEY@;
  const KEY_HEADER = "x-brenk-invoke-key";
  let viaMessage = false;
  const relay = new MessageChannel();
  const pending = new Map();
  let nextCall = 1;
  relay.port1.onmessage = (e) => {
    const done = pending.get(e.data.id);
    pending.delete(e.data.id);
    if (done) done(e.data.reply);
  };
  window.postMessage({ @PORT_MARK@: true }, "/", [relay.port2]);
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

  async function overScheme(name, args, headers) {
    const h = Object.assign({}, headers);
    h[KEY_HEADER] = KEY;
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
    if (res.ok && type.startsWith("application/octet-stream")) return res.arrayBuffer();
    const text = await res.text();
    const value = text ? JSON.parse(text) : null;
    if (!res.ok) throw value;
    return value;
  }

  async function overMessage(name, args, headers) {
    const msg = { name: name, headers: headers };
    if (isBytes(args)) msg.raw = Array.from(toU8(args));
    else msg.args = args === undefined ? {} : args;
    const id = nextCall++;
    const text = await new Promise((resolve) => {
      pending.set(id, resolve);
      relay.port1.postMessage({ id: id, call: JSON.stringify(msg) });
    });
    const reply = JSON.parse(text);
    if (reply.kind === "error") throw reply.value;
    if (reply.kind === "bytes") return new Uint8Array(reply.value).buffer;
    return reply.value;
  }

  async function invoke(name, args, options) {
    const headers = headerObject(options && options.headers);
    if (!viaMessage) {
      let res = null;
      try {
        res = await overScheme(name, args, headers);
      } catch (e) {
        viaMessage = true;
        overMessage("web_note", { ev: "ipc_fallback", detail: String(e && e.message ? e.message : e).slice(0, 300) }, {})
          .catch(() => {});
      }
      if (res) return answerOf(res);
    }
    return overMessage(name, args, headers);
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

// Runs in the bridge's script world of the top frame: takes the port the page's channel offers
// at document start (only from the page's own window, only once) and passes each call to the
// script-message handler with the run's key; the reply goes back as the handler's text, or as
// an error reply when the handler fails.
constexpr std::string_view kRelay = R"JS((function () {
  "use strict";
  if (window.top !== window || !(@ORIGINS@).includes(location.origin)) return;
  const KEY = @KEY@;
  const handler = window.webkit.messageHandlers.ipc;
  function take(e) {
    if (e.source !== window || !e.data || e.data.@PORT_MARK@ !== true || e.ports.length !== 1) return;
    window.removeEventListener("message", take, true);
    e.stopImmediatePropagation();
    const port = e.ports[0];
    port.onmessage = async (m) => {
      let reply;
      try {
        reply = await handler.postMessage('{"key":' + JSON.stringify(KEY) + ',"call":' + m.data.call + "}");
      } catch (err) {
        reply = JSON.stringify({ kind: "error", value: String(err && err.message ? err.message : err) });
      }
      port.postMessage({ id: m.data.id, reply: reply });
    };
  }
  window.addEventListener("message", take, true);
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
  put("@PORT_MARK@", "__brenkBridgePort");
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
