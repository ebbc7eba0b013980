// The page's start: notes to the shell, the client-side router and the menu's navigation.
import { SERVICE_BASE_URL } from "./build-config.js";
import { installDesktopFiles } from "./files.js";
import { installApiInterceptor } from "./net.js";
import { traceBridged } from "./nettrace.js";
import { installErrorNotes, installFetchStormWatch, note } from "./notes.js";
import { showScreen } from "./screens.js";
import { runSelfCheck, selfCheckRequested } from "./selfcheck.js";
import { installDesktopSignIn } from "./signin.js";
import { applyTextSize } from "./textsize.js";

const ROUTES = {
  "/": "Home",
  "/tourbook": "Tour Book",
  "/money": "Money",
  "/contacts": "Contacts",
  "/settings": "Settings",
};

const ipc = () => window.__BRENK_IPC__;

function routeOf(pathname) {
  if (pathname === "/index.html" || pathname === "") return "/";
  return pathname.length > 1 && pathname.endsWith("/") ? pathname.slice(0, -1) : pathname;
}

// Answers once the screen is drawn, or has crashed.
function render() {
  const route = routeOf(location.pathname);
  for (const a of document.querySelectorAll("nav a")) {
    if (a.getAttribute("href") === route) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  }
  const target = {
    title: document.getElementById("screen-title"),
    message: document.getElementById("screen-message"),
  };
  return showScreen(route, ROUTES[route] || "Not found", target);
}

export function navigate(path) {
  if (routeOf(location.pathname) !== path) history.pushState({}, "", path);
  return render();
}

function installRouter() {
  if (location.pathname === "/index.html") history.replaceState({}, "", "/" + location.search + location.hash);
  document.addEventListener("click", (e) => {
    const a = e.target.closest && e.target.closest("a[href^='/']");
    if (!a || e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
    e.preventDefault();
    navigate(a.getAttribute("href"));
  });
  window.addEventListener("popstate", render);
}

// The menu's Go items and Settings arrive as "brenk-menu-go" with the route as payload.
function installDesktopShell() {
  const channel = ipc();
  if (!channel) return;
  channel
    .listen("brenk-menu-go", (e) => {
      try {
        navigate(typeof e.payload === "string" ? e.payload : "/");
      } catch (_) {}
    })
    .catch(() => {});
  installDesktopFiles();
}

// The least page has no back end to hand the identity token to; it only says how it went.
function installSignIn() {
  const status = document.getElementById("signin-status");
  installDesktopSignIn(document.getElementById("google-desktop-signin"), {
    onToken: () => (status.textContent = "Signed in with Google."),
    onError: (text) => (status.textContent = "Google sign-in failed: " + text),
  }).catch(() => {});
}

async function buildCommit() {
  try {
    const res = await fetch("/version.json?t=" + Date.now());
    const v = await res.json();
    return String(v.commit || "").slice(0, 9);
  } catch (_) {
    return "";
  }
}

async function start() {
  installErrorNotes();
  installApiInterceptor({ baseUrl: SERVICE_BASE_URL, onBridged: traceBridged });
  installFetchStormWatch();
  note("boot", await buildCommit());
  installRouter();
  await render();
  applyTextSize().catch(() => {});
  installDesktopShell();
  installSignIn();
  note("rendered");
  if (selfCheckRequested()) runSelfCheck({ navigate });
  startUpdates();
}

// The updates module loads on its own, so that a failure to load it leaves the page running.
function startUpdates() {
  note("updater_loading");
  import("./updates.js").then(
    (updates) => {
      note("updater_loaded");
      updates.startDesktopUpdates();
    },
    () => note("updater_failed"),
  );
}

start();
