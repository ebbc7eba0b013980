// The page's self-check mode (query webcheck=1): makes the page's own notes happen, reads them
// back from the launch log through web_log and shows the outcome on the page, then sends it as
// the "check" note and confirms that note arrived too.
import { note } from "./notes.js";
import { applyTextSize } from "./textsize.js";

const LOG_RECORDS = 40;
const TRIES = 25;
const PAUSE_MS = 200;

export function selfCheckRequested() {
  return new URLSearchParams(location.search).get("webcheck") === "1";
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readLog() {
  return window.__BRENK_IPC__.invoke("web_log", { lines: LOG_RECORDS });
}

// Records of this page load only: the log keeps earlier runs too.
const since = Math.floor(performance.timeOrigin) - 1000;
function found(records, ev, detailHas) {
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

export async function runSelfCheck() {
  const results = {};
  results.boot = await logShows((r) => found(r, "page_boot"));
  results.rendered = await logShows((r) => found(r, "page_rendered"));

  setTimeout(() => {
    throw new Error("self-check probe error");
  }, 0);
  Promise.reject(new Error("self-check probe rejection"));
  results.error_notes = await logShows(
    (r) =>
      found(r, "page_error", "error " + location.pathname + ": self-check probe error") &&
      found(r, "page_error", "rejection " + location.pathname + ": self-check probe rejection"),
  );

  try {
    const applied = await applyTextSize("large");
    results.text_size = applied.via === "webview" && applied.scale === 1.15;
  } catch (_) {
    results.text_size = false;
  } finally {
    await applyTextSize().catch(() => {});
  }

  const failed = Object.keys(results).filter((k) => !results[k]);
  note("check", failed.length ? "failed: " + failed.join(", ") : "ok: " + Object.keys(results).join(", "));
  results.check = await logShows((r) => found(r, "page_check"));
  const passed = Object.values(results).every(Boolean);
  show(results, passed);
  return passed;
}
