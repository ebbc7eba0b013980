// Draws the page's screens inside a guard. A screen that crashes shows a short message instead
// of a broken page and sends "screen_error"; one that crashed because a script part failed to
// load (after an update the old build's parts are gone) makes the page reload itself with the
// "chunk_reload" note, at most once per 10 seconds so that a part that stays missing cannot
// make the page reload over and over.
import { note } from "./notes.js";

// When the page last reloaded itself, in session storage so that it outlives the reload.
const RELOAD_AT_KEY = "brenk_chunk_reload_at";
const RELOAD_GAP_MS = 10000;
// How long a reload waits for the shell to take its note.
const NOTE_WAIT_MS = 1000;
const MESSAGE_LIMIT = 400;

let fault = null;

function text(error) {
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

// Loads a script part of the page; a failure is marked as one, whatever the engine's message.
export async function loadPart(url) {
  try {
    return await import(url);
  } catch (e) {
    const error = new Error("script part " + url + " failed to load: " + text(e));
    error.partFailed = true;
    throw error;
  }
}

// Makes the next screen crash on purpose: "part" as if its script part were missing, "render" by
// throwing while it draws. Used by the self-check.
export function failNextScreen(kind) {
  fault = kind;
}

// The time of the last reload for a failed part, or null when session storage is unusable (no
// reload then: without the record nothing would stop a loop).
function lastReload() {
  try {
    return Number(sessionStorage.getItem(RELOAD_AT_KEY)) || 0;
  } catch (_) {
    return null;
  }
}

export function forgetPartReload() {
  try {
    sessionStorage.removeItem(RELOAD_AT_KEY);
  } catch (_) {}
}

// Reloads the page after a script part failed to load, unless it did so less than 10 seconds
// ago; true when the reload is under way.
export async function reloadForFailedPart(detail) {
  const last = lastReload();
  const now = Date.now();
  if (last === null || (now >= last && now - last < RELOAD_GAP_MS)) return false;
  try {
    sessionStorage.setItem(RELOAD_AT_KEY, String(now));
  } catch (_) {
    return false;
  }
  await Promise.race([
    note("chunk_reload", String(detail).slice(0, MESSAGE_LIMIT)),
    new Promise((resolve) => setTimeout(resolve, NOTE_WAIT_MS)),
  ]);
  location.reload();
  return true;
}

function showCrash(target) {
  target.title.textContent = "This screen could not be shown";
  target.message.hidden = false;
  target.message.textContent = "Something went wrong here. Pick another screen, or reload the page.";
}

async function draw(title, target) {
  const kind = fault;
  fault = null;
  if (kind === "part") await loadPart("/parts/webcheck-missing-part.js");
  if (kind === "render") throw new Error("self-check screen fault");
  target.message.hidden = true;
  target.title.textContent = title;
}

// Draws the screen named `title` into `target` ({title, message} elements); answers "shown",
// "reloading" or "crashed".
export async function showScreen(route, title, target) {
  try {
    await draw(title, target);
    return "shown";
  } catch (e) {
    const detail = route + ": " + text(e).slice(0, MESSAGE_LIMIT);
    if (e && e.partFailed && (await reloadForFailedPart(detail))) return "reloading";
    note("screen_error", detail);
    showCrash(target);
    return "crashed";
  }
}
