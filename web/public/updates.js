// Web bundle updates from the page's side: learn which bundle runs, confirm the start, hear of a
// staged bundle, and ask once per load for a check; and the schedule of the program's own updates.
import { scheduleAppUpdates } from "./app_update.js";
import { note } from "./notes.js";

let started = false;
let info = { set: "built-in", bad: 0 };
let stagedWaiting = false;

// The running bundle id ("built-in" until known) and the number of bad bundles.
export function getWebInfo() {
  return { ...info };
}

// Whether a staged bundle waits to be applied.
export function stagedBundleWaiting() {
  return stagedWaiting;
}

// Acts on its first call in a page load only; every failure is swallowed.
export async function startDesktopUpdates() {
  if (started) return;
  started = true;
  const channel = window.__BRENK_IPC__;
  if (!channel) return;
  let status = null;
  try {
    status = await channel.invoke("web_status");
  } catch (_) {}
  if (status && typeof status === "object") {
    info = {
      set: typeof status.running === "string" ? status.running : "built-in",
      bad: Array.isArray(status.bad) ? status.bad.length : 0,
    };
    try {
      channel.invoke("web_ready", { gen: status.gen }).catch(() => {});
    } catch (_) {}
  }
  try {
    await channel.listen("brenk-web-staged", () => {
      stagedWaiting = true;
      note("staged_seen", "waiting for return");
    });
  } catch (_) {}
  if (status && status.waiting) {
    stagedWaiting = true;
  } else if (navigator.onLine !== false) {
    try {
      channel.invoke("web_update_check").catch(() => {});
    } catch (_) {}
  }
  scheduleAppUpdates(getWebInfo);
}
