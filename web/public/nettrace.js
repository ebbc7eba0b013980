// The page's network trace. Its switch is the stored key "brenk_net_trace": while it holds "1"
// (read for every request, so it takes effect at once) each request the page sends through the
// shell's bridge becomes a "net" note. Only the server function's name goes into the note: the
// query and the body can carry personal data.
import { note } from "./notes.js";

export const NET_TRACE_KEY = "brenk_net_trace";

const FUNCTIONS_PATH = "/.netlify/functions/";
const ERROR_LIMIT = 300;
const DETAIL_LIMIT = 1500;

let last = null;

export function netTraceOn() {
  try {
    return localStorage.getItem(NET_TRACE_KEY) === "1";
  } catch (_) {
    return false;
  }
}

// The last bridged request as the fetch wrapper reported it (see installApiInterceptor), or null.
export function lastBridged() {
  return last;
}

function functionName(url) {
  try {
    const path = new URL(url).pathname;
    const at = path.indexOf(FUNCTIONS_PATH);
    return at >= 0 ? path.slice(at + FUNCTIONS_PATH.length) : path;
  } catch (_) {
    return "?";
  }
}

// "GET sync 200 via net_fetch in 41 ms", or with "failed: <error>" in place of the status, and
// net_fetch's own error when the plugin had to send the request again.
export function describeBridged(info) {
  let text = info.method + " " + functionName(info.url) + " ";
  text += info.error === undefined ? String(info.status) : "failed";
  text += " via " + info.via + " in " + info.ms + " ms";
  if (info.error !== undefined) text += ": " + String(info.error).slice(0, ERROR_LIMIT);
  if (info.bridgeError !== undefined) text += "; net_fetch: " + String(info.bridgeError).slice(0, ERROR_LIMIT);
  return text.slice(0, DETAIL_LIMIT);
}

export function traceBridged(info) {
  last = info;
  if (netTraceOn()) note("net", describeBridged(info));
}
