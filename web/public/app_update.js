// The program's own updates: a check 30 seconds after start, then every 6 hours, and 5 seconds
// after the browser comes back online. A found update is downloaded in the background and
// offered as "Restart to update", which installs it and restarts the program.

const FIRST_CHECK_MS = 30 * 1000;
const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
const AFTER_ONLINE_MS = 5 * 1000;

const ipc = () => window.__BRENK_IPC__;

let scheduled = false;
let checking = false;
let downloaded = null; // the version ready to install

// Whether a downloaded update waits to be installed.
export function updateReady() {
  return downloaded !== null;
}

export async function installAndRestart() {
  await ipc().invoke("plugin:updater|install", {});
  await ipc().invoke("plugin:process|restart", {});
}

async function buildCommit() {
  try {
    const res = await fetch("/version.json?t=" + Date.now());
    return String((await res.json()).commit || "");
  } catch (_) {
    return "";
  }
}

// "x-brenk-web": the commit piece of the running bundle's identifier, else the page's own build
// commit. Only a downloaded bundle's identifier carries a commit; "built-in" has none.
function webHeader(set, commit) {
  const piece = set === "built-in" ? "" : String(set).split("-")[1] || "";
  return (piece || commit.slice(0, 9) || "built-in").slice(0, 7);
}

function showBanner(version) {
  let bar = document.getElementById("update-banner");
  if (!bar) {
    bar = document.createElement("div");
    bar.id = "update-banner";
    bar.style.cssText =
      "position:fixed;left:0;right:0;bottom:0;display:flex;gap:1rem;align-items:center;" +
      "padding:0.7rem 1.5rem;background:#1d2029;color:#e8e9ee;border-top:1px solid #ffb547";
    document.body.appendChild(bar);
  }
  const text = document.createElement("span");
  text.textContent = "BRENK " + version + " is ready.";
  const button = document.createElement("button");
  button.textContent = "Restart to update";
  button.addEventListener("click", async () => {
    button.disabled = true;
    try {
      await installAndRestart();
    } catch (e) {
      text.textContent = String(e && e.message ? e.message : e);
      button.disabled = false;
    }
  });
  bar.replaceChildren(text, button);
}

// Asks the feed and downloads a found update; the banner then offers it. Never while offline,
// while another check runs, or once an update waits. `getWebInfo` gives {set, bad} of the
// running web bundle.
export async function checkForAppUpdate(getWebInfo) {
  const channel = ipc();
  if (!channel || checking || downloaded !== null || navigator.onLine === false) return;
  checking = true;
  try {
    const { set, bad } = getWebInfo();
    const headers = [
      ["x-brenk-web", webHeader(set, await buildCommit())],
      ["x-brenk-web-bad", String(bad)],
    ];
    const update = await channel.invoke("plugin:updater|check", { headers });
    if (!update) return;
    await channel.invoke("plugin:updater|download", {});
    downloaded = update.version;
    showBanner(update.version);
  } catch (e) {
    console.warn("[desktop] update check failed:", e);
  } finally {
    checking = false;
  }
}

// Once per page load.
export function scheduleAppUpdates(getWebInfo) {
  if (scheduled) return;
  scheduled = true;
  const check = () => checkForAppUpdate(getWebInfo);
  setTimeout(check, FIRST_CHECK_MS);
  setInterval(check, CHECK_EVERY_MS);
  window.addEventListener("online", () => setTimeout(check, AFTER_ONLINE_MS));
}
