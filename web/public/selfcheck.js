// The page's self-check mode, entered with the query webcheck=1 or, after the check has reloaded
// the page, with its stored step. It makes the page's own notes happen, reads them back from the
// launch log through web_log and shows the outcome on the page, then sends it as the "check" note
// and confirms that note arrived too. Along the way it sends a "probe" and one "tick" per step,
// tries the network bridge ("netcheck"), file saving ("filescheck") and the owner-key commands
// that need no prompt ("sakeycheck"), and crashes screens on purpose: one whose script part is
// missing reloads the page, which carries the check on.
import { lastBridged, describeBridged, NET_TRACE_KEY } from "./nettrace.js";
import { note } from "./notes.js";
import { OwnerCancelled, canVerifyOwner, ownerKeyStored } from "./ownerkey.js";
import { failNextScreen, forgetPartReload } from "./screens.js";
import { applyTextSize } from "./textsize.js";

const LOG_RECORDS = 40;
const TRIES = 25;
const PAUSE_MS = 200;
// The check's step and results so far, kept across its own reload of the page.
const STEP_KEY = "brenk_webcheck";
const TEST_FILE = "brenk-selfcheck.txt";
const STALE_MS = 5 * 60 * 1000;
const SAVED_TEST_FILE = /\/BRENK previews\/brenk-selfcheck( \(\d+\))?\.txt$/;

function storedState() {
  try {
    const state = JSON.parse(sessionStorage.getItem(STEP_KEY));
    if (state && typeof state.step === "string" && state.results && typeof state.since === "number") return state;
  } catch (_) {}
  return null;
}

function storeState(state) {
  try {
    sessionStorage.setItem(STEP_KEY, JSON.stringify(state));
    return true;
  } catch (_) {
    return false;
  }
}

function forgetState() {
  try {
    sessionStorage.removeItem(STEP_KEY);
  } catch (_) {}
}

function queryAsks() {
  return new URLSearchParams(location.search).get("webcheck") === "1";
}

// The stored step of a check under way; one that began long ago was left unfinished and is
// dropped.
function liveState() {
  const state = storedState();
  if (state && Date.now() - state.since < STALE_MS) return state;
  if (state) forgetState();
  return null;
}

export function selfCheckRequested() {
  return queryAsks() || liveState() !== null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readLog() {
  return window.__BRENK_IPC__.invoke("web_log", { lines: LOG_RECORDS });
}

// Records written since `since` (the log keeps earlier runs too) of event `ev`, with `detailHas`
// in their detail when given.
function found(records, since, ev, detailHas) {
  return records.some(
    (r) =>
      r &&
      r.t >= since &&
      r.ev === ev &&
      (!detailHas || (r.d && typeof r.d.detail === "string" && r.d.detail.includes(detailHas))),
  );
}

// Reads the log until `expect` holds of it; false after a few seconds.
async function logShows(expect) {
  for (let i = 0; i < TRIES; i++) {
    try {
      if (expect(await readLog())) return true;
    } catch (_) {}
    await sleep(PAUSE_MS);
  }
  return false;
}

function show(results, passed) {
  const section = document.createElement("section");
  section.id = "webcheck";
  section.dataset.result = passed ? "pass" : "fail";
  const title = document.createElement("h2");
  title.textContent = passed ? "Self-check passed" : "Self-check failed";
  section.append(title);
  const list = document.createElement("ul");
  for (const [name, ok] of Object.entries(results)) {
    const item = document.createElement("li");
    item.textContent = name + ": " + (ok ? "ok" : "failed");
    list.append(item);
  }
  section.append(list);
  (document.querySelector("main") || document.body).append(section);
}

function setTrace(value) {
  try {
    if (value === null) localStorage.removeItem(NET_TRACE_KEY);
    else localStorage.setItem(NET_TRACE_KEY, value);
  } catch (_) {}
}

// One request to a server function with the network trace on: it must reach the shell's
// net_fetch (an answer of any status, or a network failure of the shell's own request; an
// address the shell refuses means the page and the shell disagree on the service) and leave its
// "net" note.
async function netCheck(since) {
  let previous = null;
  try {
    previous = localStorage.getItem(NET_TRACE_KEY);
  } catch (_) {}
  setTrace("1");
  try {
    await fetch("/.netlify/functions/webcheck?t=" + Date.now());
  } catch (_) {
  } finally {
    setTrace(previous);
  }
  const info = lastBridged();
  const ours = !!info && info.url.includes("/.netlify/functions/webcheck?");
  const reached =
    ours &&
    (info.via === "net_fetch" || (info.bridgeError !== undefined && !/not allowed/i.test(info.bridgeError)));
  note("netcheck", (reached ? "ok: " : "failed: ") + (ours ? describeBridged(info) : "the request was not bridged"));
  const traced = await logShows((r) => found(r, since, "page_net", "GET webcheck "));
  return reached && traced;
}

// Saves a small file the way the page saves its documents, in the "selftest" mode that saves it
// among the previews and opens nothing.
async function filesCheck() {
  const url = URL.createObjectURL(new Blob(["BRENK self-check\n"], { type: "text/plain" }));
  window.__brenkLastSaved = undefined;
  window.__brenkFileMode = "selftest";
  let path;
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = TEST_FILE;
    link.click();
    for (let i = 0; i < TRIES && path === undefined; i++) {
      await sleep(PAUSE_MS);
      path = window.__brenkLastSaved;
    }
  } finally {
    delete window.__brenkFileMode;
    URL.revokeObjectURL(url);
  }
  const ok = typeof path === "string" && SAVED_TEST_FILE.test(path);
  note("filescheck", ok ? "ok: " + path : "failed: " + (path === undefined ? "nothing saved" : String(path)));
  return ok;
}

// Boot notes, error notes, text size, bridge and files; then a screen whose script part is
// missing, which reloads the page.
async function firstSteps(state, navigate) {
  const { since, results } = state;
  const token = Math.random().toString(36).slice(2, 10);
  note("probe", token);
  results.probe = await logShows((r) => found(r, since, "page_probe", token));
  results.boot = await logShows((r) => found(r, since, "page_boot"));
  results.rendered = await logShows((r) => found(r, since, "page_rendered"));

  setTimeout(() => {
    throw new Error("self-check probe error");
  }, 0);
  Promise.reject(new Error("self-check probe rejection"));
  results.error_notes = await logShows(
    (r) =>
      found(r, since, "page_error", "error " + location.pathname + ": self-check probe error") &&
      found(r, since, "page_error", "rejection " + location.pathname + ": self-check probe rejection"),
  );

  try {
    const applied = await applyTextSize("large");
    results.text_size = applied.via === "webview" && applied.scale === 1.15;
  } catch (_) {
    results.text_size = false;
  } finally {
    await applyTextSize().catch(() => {});
  }

  results.netcheck = await netCheck(since);
  results.filescheck = (await filesCheck()) && (await logShows((r) => found(r, since, "page_filescheck", "ok: ")));
  results.sakeycheck = await ownerKeyCheck(since);

  state.step = "reload";
  if (storeState(state)) {
    note("tick", "reload");
    forgetPartReload();
    failNextScreen("part");
    if ((await navigate("/tourbook")) === "reloading") return "reloading";
  }
  results.chunk_reload = false;
  state.step = "no_reload";
}

// The owner-key commands that answer without prompting: whether the owner can be asked, and
// whether a key is stored for an address that never has one.
const PROBE_EMAIL = "selfcheck@brenk.invalid";
async function ownerKeyCheck(since) {
  let detail;
  let ok = false;
  try {
    const owner = await canVerifyOwner();
    const stored = await ownerKeyStored(PROBE_EMAIL);
    ok = typeof stored === "boolean";
    detail = "owner check " + (owner ? "available" : "unavailable") + ", probe key " + (stored ? "found" : "absent");
  } catch (error) {
    detail = (error instanceof OwnerCancelled ? "cancelled: " : "failed: ") + error.message;
  }
  note("sakeycheck", detail);
  return ok && (await logShows((r) => found(r, since, "page_sakeycheck", detail)));
}

// After the reload: the reload's note, a second missing part within 10 seconds that crashes
// instead of reloading again, a screen that throws, and a screen that works after them. Answers
// "reloading" when the page reloads after all (the check goes on in the new page load).
async function lastSteps(state, navigate) {
  const { since, results } = state;
  const title = () => document.getElementById("screen-title").textContent;
  if (state.step === "reload") {
    results.chunk_reload = await logShows((r) =>
      found(r, since, "page_chunk_reload", "/tourbook: script part /parts/webcheck-missing-part.js failed to load"),
    );
    // Should the page reload once more, the check goes on from here with that step failed.
    state.step = "reload_limit";
    storeState(state);
    failNextScreen("part");
    const outcome = await navigate("/contacts");
    if (outcome === "reloading") return outcome;
    results.reload_limit =
      outcome === "crashed" &&
      (await logShows((r) => found(r, since, "page_screen_error", "/contacts: script part")));
  } else if (state.step === "reload_limit") {
    results.reload_limit = false;
  }
  failNextScreen("render");
  results.screen_error =
    (await navigate("/money")) === "crashed" &&
    title() !== "Money" &&
    (await logShows((r) => found(r, since, "page_screen_error", "/money: self-check screen fault")));
  results.screen_recovers = (await navigate("/")) === "shown" && title() === "Home";
  return "done";
}

export async function runSelfCheck({ navigate }) {
  const state = liveState() || { step: "start", since: Math.floor(performance.timeOrigin) - 1000, results: {} };
  note("tick", state.step === "start" ? "start" : "resume " + state.step);
  if (state.step === "start" && (await firstSteps(state, navigate)) === "reloading") return undefined;
  if ((await lastSteps(state, navigate)) === "reloading") return undefined;
  forgetState();

  const results = state.results;
  const failed = Object.keys(results).filter((k) => !results[k]);
  note("check", failed.length ? "failed: " + failed.join(", ") : "ok: " + Object.keys(results).join(", "));
  results.check = await logShows((r) => found(r, state.since, "page_check"));
  const passed = Object.values(results).every(Boolean);
  show(results, passed);
  return passed;
}
