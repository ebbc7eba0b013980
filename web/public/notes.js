// Notes to the shell's launch log, and the page's own notes about its health: uncaught errors,
// failed loads and unhandled rejections ("error"), and bursts of requests ("fetch_storm").

const MAX_ERROR_NOTES = 20;
const MESSAGE_LIMIT = 400;
const STORM_REQUESTS = 200;
const STORM_WINDOW_MS = 2000;
const DETAIL_LIMIT = 1500;

// Sent without waiting; a failure is swallowed. The answer settles once the shell has taken the
// note (or failed to), for the rare caller that must not leave the page before that.
export function note(ev, detail) {
  const channel = window.__BRENK_IPC__;
  if (!channel) return Promise.resolve();
  const args = { ev };
  if (detail !== undefined) args.detail = detail;
  try {
    return channel.invoke("web_note", args).then(
      () => {},
      () => {},
    );
  } catch (_) {
    return Promise.resolve();
  }
}

function text(value) {
  if (typeof value === "string") return value;
  if (value && typeof value.message === "string") return value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch (_) {}
  return String(value);
}

let errorNotesInstalled = false;

// At most 20 distinct messages per page load, each "kind path: message".
export function installErrorNotes() {
  if (errorNotesInstalled) return;
  errorNotesInstalled = true;
  const seen = new Set();
  const send = (kind, message) => {
    const msg = String(message).slice(0, MESSAGE_LIMIT);
    const key = kind + "\n" + msg;
    if (seen.has(key) || seen.size >= MAX_ERROR_NOTES) return;
    seen.add(key);
    note("error", kind + " " + location.pathname + ": " + msg);
  };
  // Capturing, so that failed loads of scripts, images and styles (which do not bubble) arrive.
  window.addEventListener(
    "error",
    (e) => {
      const el = e.target;
      if (el && el !== window && el.tagName) {
        send("load", el.tagName.toLowerCase() + " " + (el.currentSrc || el.src || el.href || ""));
        return;
      }
      const where = e.filename ? " (" + e.filename + ":" + e.lineno + ")" : "";
      send("error", (e.error ? text(e.error) : e.message || "unknown error") + where);
    },
    true,
  );
  window.addEventListener("unhandledrejection", (e) => send("rejection", text(e.reason)));
}

let stormWatchInstalled = false;

// Counts requests as they start (fetch and XMLHttpRequest); more than 200 within 2 seconds
// sends one note per page load, naming the busiest addresses.
export function installFetchStormWatch() {
  if (stormWatchInstalled) return;
  stormWatchInstalled = true;
  const starts = [];
  const byPath = new Map();
  let reported = false;
  const count = (url) => {
    if (reported) return;
    const now = performance.now();
    starts.push(now);
    while (starts.length && now - starts[0] > STORM_WINDOW_MS) starts.shift();
    let path;
    try {
      const u = new URL(url, location.href);
      path = u.origin + u.pathname;
    } catch (_) {
      path = String(url);
    }
    byPath.set(path, (byPath.get(path) || 0) + 1);
    if (starts.length <= STORM_REQUESTS) return;
    reported = true;
    const top = [...byPath.entries()].sort((a, b) => b[1] - a[1]).slice(0, 20);
    const detail = starts.length + " requests in " + STORM_WINDOW_MS + " ms on " + location.pathname + ": " +
      top.map(([p, n]) => n + " " + p).join(", ");
    note("fetch_storm", detail.slice(0, DETAIL_LIMIT));
  };
  const innerFetch = window.fetch;
  window.fetch = function (input, init) {
    try {
      count(input instanceof Request ? input.url : input);
    } catch (_) {}
    return innerFetch.apply(this, arguments);
  };
  const open = XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url) {
    this.__brenkUrl = url;
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function () {
    try {
      count(this.__brenkUrl);
    } catch (_) {}
    return send.apply(this, arguments);
  };
}
