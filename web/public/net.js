// The page's network bridge: calls to the service's server functions go through the shell's
// net_fetch command; streamed requests, and every request once the shell has answered that it
// lacks net_fetch, go through the HTTP plugin; any other failure of net_fetch sends the same
// request once more through the HTTP plugin, but for the shell's refusal of a call it has carried
// out already or of a keepalive request beyond its limit.
// A keepalive request is handed to the shell before the wrapper returns, so that one sent as the
// page goes (from "pagehide") still reaches the service: a page that is going runs nothing it
// awaits. Its body is taken from the fetch's arguments when it is text, URLSearchParams, bytes or
// none; a Blob, FormData or stream body can only be read asynchronously, so such a request does
// not reach the shell when it is sent as the page goes.

const FUNCTIONS_PATH = "/.netlify/functions/";
const STREAM_SCAN_LIMIT = 200000;
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const STREAM_KEY = /"stream"\s*:\s*true/;
const NOT_FOUND = /command\s+net_fetch\s+not\s+found/i;
const UNKNOWN_COMMAND = /unknown\s+command/i;
// The shell refused a repeat of a call it had already carried out: the request has reached the
// service, so sending it once more through the plugin would send it twice.
const CARRIED_OUT = /was\s+carried\s+out\s+already/i;
// The shell refused a keepalive request because those in flight hold enough; as browsers do, the
// fetch fails instead of sending it another way.
const KEEPALIVE_FULL = /keepalive\s+requests\s+in\s+flight/i;
// Browsers take keepalive bodies up to this size.
const KEEPALIVE_BYTES = 65536;

let netFetchMissing = false;
let installed = false;

function ipc() {
  return window.__BRENK_IPC__;
}

function invoke(name, args, options) {
  return ipc().invoke(name, args, options);
}

// Whether the command channel has fallen back to script messages (bytes travel as arrays then).
function usingMessageFallback() {
  const channel = ipc();
  return !!(channel && typeof channel.usingMessageFallback === "function" && channel.usingMessageFallback());
}

function errorText(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.message === "string") return e.message;
  try {
    return JSON.stringify(e);
  } catch (_) {
    return String(e);
  }
}

function hasNoBody(method) {
  const m = method.toUpperCase();
  return m === "GET" || m === "HEAD";
}

async function requestBody(request) {
  if (hasNoBody(request.method)) return new Uint8Array(0);
  return new Uint8Array(await request.arrayBuffer());
}

// A keepalive request's body from the fetch's own arguments, as the Request holds it; none when
// only an asynchronous read can get it.
function bodyAtOnce(request, input, init) {
  if (hasNoBody(request.method)) return new Uint8Array(0);
  let given = null;
  if (init && init.body !== undefined) given = init.body;
  else if (input instanceof Request) return undefined;
  if (given === null) return new Uint8Array(0);
  // Copies: the page may change its buffer after the call.
  if (given instanceof ArrayBuffer) return new Uint8Array(given.slice(0));
  if (ArrayBuffer.isView(given)) {
    return new Uint8Array(given.buffer.slice(given.byteOffset, given.byteOffset + given.byteLength));
  }
  if (given instanceof Blob || given instanceof FormData || given instanceof ReadableStream) return undefined;
  // Text, URLSearchParams (its form encoding) and anything else the Request took as its text.
  return new TextEncoder().encode(String(given));
}

function asksForStream(body) {
  if (body.byteLength >= STREAM_SCAN_LIMIT) return false;
  return STREAM_KEY.test(new TextDecoder().decode(body));
}

function responseFrom(status, statusText, headers, body) {
  const init = { status: status, headers: headers || [] };
  if (statusText) init.statusText = statusText;
  return new Response(NULL_BODY_STATUSES.has(status) ? null : body, init);
}

// The net_fetch reply: a 4-byte big-endian head length N, N bytes of JSON head, the body.
export function parseNetReply(buffer) {
  const view = new DataView(buffer);
  const n = view.getUint32(0);
  const head = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, n)));
  // A view, not a copy: the response takes its own copy of the bytes anyway.
  return { status: head.status, headers: head.headers || [], body: new Uint8Array(buffer, 4 + n) };
}

// A response through net_fetch, or null when the caller is to use the HTTP plugin instead.
export async function nativeFetch(request, body) {
  if (netFetchMissing) return null;
  if (body === undefined) body = await requestBody(request);
  if (usingMessageFallback() && body.byteLength > 0) return null;
  if (asksForStream(body)) return null;
  let reply;
  try {
    reply = await invoke("net_fetch", body, {
      keepalive: request.keepalive === true,
      headers: {
        "x-brenk-url": request.url,
        "x-brenk-method": request.method,
        "x-brenk-headers": encodeURIComponent(JSON.stringify(Array.from(request.headers.entries()))),
        "x-brenk-len": String(body.byteLength),
      },
    });
  } catch (e) {
    const text = errorText(e);
    if (NOT_FOUND.test(text) || UNKNOWN_COMMAND.test(text)) {
      netFetchMissing = true;
      return null;
    }
    throw new TypeError("Failed to fetch: " + text);
  }
  const r = parseNetReply(reply);
  return responseFrom(r.status, "", r.headers, r.body);
}

// A response through the HTTP plugin: the request as a resource, its body read in pieces.
export async function pluginFetch(request, body) {
  if (body === undefined) body = await requestBody(request);
  const rid = await invoke("plugin:http|fetch", {
    method: request.method,
    url: request.url,
    headers: Array.from(request.headers.entries()),
    data: body.byteLength ? Array.from(body) : null,
  });
  const signal = request.signal;
  const abort = () => invoke("plugin:http|fetch_cancel", { rid: rid }).catch(() => {});
  if (signal) {
    if (signal.aborted) {
      abort();
      throw new DOMException("The operation was aborted.", "AbortError");
    }
    signal.addEventListener("abort", abort, { once: true });
  }
  const head = await invoke("plugin:http|fetch_send", { rid: rid });
  const stream = new ReadableStream({
    async pull(controller) {
      // Each piece ends with a marker byte: 1 when the body is complete.
      const piece = new Uint8Array(await invoke("plugin:http|fetch_read_body", { rid: head.rid }));
      if (piece.byteLength > 1) controller.enqueue(piece.slice(0, piece.byteLength - 1));
      if (piece[piece.byteLength - 1] === 1) {
        if (signal) signal.removeEventListener("abort", abort);
        controller.close();
      }
    },
    cancel() {
      return invoke("plugin:http|fetch_cancel_body", { rid: head.rid }).catch(() => {});
    },
  });
  return responseFrom(head.status, head.statusText, head.headers, stream);
}

// The absolute service address of a request for a server function, or null.
function serviceAddress(url, baseUrl) {
  let parsed;
  try {
    parsed = new URL(url, window.location.href);
  } catch (_) {
    return null;
  }
  const base = baseUrl.replace(/\/+$/, "");
  const full = parsed.href;
  if (full.startsWith(base + FUNCTIONS_PATH)) return full;
  if (parsed.origin === window.location.origin && parsed.pathname.startsWith(FUNCTIONS_PATH)) {
    return base + parsed.pathname + parsed.search + parsed.hash;
  }
  return null;
}

// Tells `onBridged` how one bridged request went: its method and address, the way that answered
// ("net_fetch" or "plugin"), the status or the error, net_fetch's own error when the request was
// sent once more through the plugin, and the time taken in whole milliseconds.
async function bridged(request, body, onBridged) {
  const started = performance.now();
  const report = (outcome) => {
    if (!onBridged) return;
    try {
      onBridged({
        method: request.method,
        url: request.url,
        ms: Math.round(performance.now() - started),
        ...outcome,
      });
    } catch (_) {}
  };
  let bridgeError;
  try {
    const response = await nativeFetch(request, body);
    if (response) {
      report({ via: "net_fetch", status: response.status });
      return response;
    }
  } catch (e) {
    // Sent once more through the HTTP plugin below, unless the shell has carried it out already
    // or has no room for it as a keepalive request.
    bridgeError = errorText(e);
    if (CARRIED_OUT.test(bridgeError) || KEEPALIVE_FULL.test(bridgeError)) {
      report({ via: "net_fetch", error: bridgeError });
      throw e;
    }
  }
  try {
    const response = await pluginFetch(request, body);
    report({ via: "plugin", status: response.status, bridgeError });
    return response;
  } catch (e) {
    report({ via: "plugin", error: errorText(e), bridgeError });
    throw e;
  }
}

// Installs the page's fetch wrapper once; the web view's own fetch stays as window.__rawFetch.
// `options.onBridged`, when given, hears about every request sent through the shell.
export function installApiInterceptor(options) {
  if (installed) return;
  installed = true;
  const baseUrl = (options && options.baseUrl) || window.__BRENK_SERVICE_BASE_URL__ || window.location.origin;
  const onBridged = options && options.onBridged;
  const rawFetch = window.fetch.bind(window);
  window.__rawFetch = rawFetch;
  window.fetch = async function (input, init) {
    let first;
    try {
      const absolute = input instanceof Request ? input : new URL(String(input), window.location.href).href;
      first = new Request(absolute, init);
    } catch (_) {
      return rawFetch(input, init);
    }
    const address = serviceAddress(first.url, baseUrl);
    if (!address || !ipc()) return rawFetch(input, init);
    if (first.keepalive !== true) {
      const request = address === first.url ? first : new Request(address, first);
      return bridged(request, await requestBody(request), onBridged);
    }
    // Nothing awaited before the call goes out, unless the body cannot be had at once.
    let body = bodyAtOnce(first, input, init);
    if (body === undefined) body = await requestBody(first);
    if (body.byteLength > KEEPALIVE_BYTES) {
      const text = "a keepalive request's body may hold at most " + KEEPALIVE_BYTES + " bytes, not ";
      throw new TypeError("Failed to fetch: " + text + body.byteLength);
    }
    // A keepalive request cannot take another's body as a stream: it gets the bytes.
    const request = address === first.url ? first : new Request(address, {
      method: first.method,
      headers: first.headers,
      body: hasNoBody(first.method) ? null : body,
      keepalive: true,
      signal: first.signal,
    });
    return bridged(request, body, onBridged);
  };
}
