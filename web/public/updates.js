// Web bundle updates from the page's side: learn which bundle runs, confirm the start, hear of a
// staged bundle, ask for checks, and apply a waiting bundle when the user comes back after a
// long absence; and the schedule of the program's own updates.
import { scheduleAppUpdates, updateReady } from "./app_update.js";
import { note } from "./notes.js";

const AWAY_BEFORE_APPLY_MS = 300000;
const CHECK_AGAIN_MS = 300000;
const APPLY_DELAY_MS = 1500;

let started = false;
let info = { set: "built-in", bad: 0 };
let stagedWaiting = false;
let lastCheckAt = 0;
let awaySince = null;
let applyTimer = null;
const busy = { unsaved: false, syncing: false };

const channel = () => window.__BRENK_IPC__;

// The running bundle id ("built-in" until known) and the number of bad bundles.
export function getWebInfo() {
  return { ...info };
}

// Whether a staged bundle waits to be applied.
export function stagedBundleWaiting() {
  return stagedWaiting;
}

// The page's screens say when they hold unsaved work or sync; an apply on return waits for both.
export function setUnsavedWork(on) {
  busy.unsaved = !!on;
}
export function setSyncing(on) {
  busy.syncing = !!on;
}

function updateCheck() {
  if (navigator.onLine === false) return;
  lastCheckAt = Date.now();
  try {
    channel()
      .invoke("web_update_check")
      .catch(() => {});
  } catch (_) {}
}

function inFront() {
  return document.visibilityState === "visible" && document.hasFocus();
}

async function applyOnReturn() {
  applyTimer = null;
  if (!inFront() || updateReady() || !stagedWaiting) return;
  if (busy.unsaved || busy.syncing) {
    note("apply_held", busy.unsaved ? "unsaved work" : "syncing");
    return;
  }
  try {
    if (await channel().invoke("web_apply")) {
      note("apply_on_return");
      window.location.reload();
    } else {
      stagedWaiting = false;
    }
  } catch (_) {}
}

function leave() {
  if (awaySince === null) awaySince = Date.now();
  if (applyTimer !== null) {
    clearTimeout(applyTimer);
    applyTimer = null;
  }
}

function comeBack() {
  if (!inFront() || awaySince === null) return;
  const away = Date.now() - awaySince;
  awaySince = null;
  if (stagedWaiting && away >= AWAY_BEFORE_APPLY_MS) {
    if (applyTimer === null) applyTimer = setTimeout(applyOnReturn, APPLY_DELAY_MS);
  } else if (away >= AWAY_BEFORE_APPLY_MS || Date.now() - lastCheckAt >= CHECK_AGAIN_MS) {
    updateCheck();
  }
}

function installFocusHandlers() {
  window.addEventListener("blur", leave);
  window.addEventListener("focus", comeBack);
  document.addEventListener("visibilitychange", () =>
    document.visibilityState === "visible" ? comeBack() : leave(),
  );
  // A page that starts out of the front starts timing at once.
  if (!inFront()) leave();
}

// Acts on its first call in a page load only; every failure is swallowed.
export async function startDesktopUpdates() {
  if (started) return;
  started = true;
  if (!channel()) return;
  let status = null;
  try {
    status = await channel().invoke("web_status");
  } catch (_) {}
  if (status && typeof status === "object") {
    info = {
      set: typeof status.running === "string" ? status.running : "built-in",
      bad: Array.isArray(status.bad) ? status.bad.length : 0,
    };
    try {
      channel()
        .invoke("web_ready", { gen: status.gen })
        .catch(() => {});
    } catch (_) {}
  }
  try {
    await channel().listen("brenk-web-staged", () => {
      stagedWaiting = true;
      note("staged_seen", "waiting for return");
    });
  } catch (_) {}
  if (status && status.waiting) {
    stagedWaiting = true;
  } else {
    updateCheck();
  }
  scheduleAppUpdates(getWebInfo);
  installFocusHandlers();
}
