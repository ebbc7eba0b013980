// The desktop Google sign-in on the sign-in screen: offered only by shells from 1.1.4 on that
// say they can do it, and run by the shell in the user's browser.

const MIN_VERSION = [1, 1, 4];

// Whether the dotted version is at least `min`, compared part by part as numbers.
export function versionAtLeast(version, min = MIN_VERSION) {
  const parts = String(version).split(".").map((p) => Number.parseInt(p, 10));
  for (let i = 0; i < min.length; i++) {
    const n = Number.isNaN(parts[i]) || parts[i] === undefined ? 0 : parts[i];
    if (n !== min[i]) return n > min[i];
  }
  return true;
}

// True when the desktop Google button is to be shown; any failure hides it.
export async function desktopSignInGate(channel = window.__BRENK_IPC__) {
  try {
    if (!channel) return false;
    if (!versionAtLeast(await channel.invoke("plugin:app|version"))) return false;
    return (await channel.invoke("google_desktop_ready")) === true;
  } catch (_) {
    return false;
  }
}

// Shows `button` when the gate opens; a click runs the sign-in and hands the identity token to
// `onToken` (the page sends it to the back end), a failure to `onError`.
export async function installDesktopSignIn(button, { onToken, onError }) {
  button.hidden = true;
  if (!(await desktopSignInGate())) return;
  button.hidden = false;
  button.addEventListener("click", async () => {
    button.disabled = true;
    try {
      onToken(await window.__BRENK_IPC__.invoke("google_desktop_sign_in"));
    } catch (e) {
      onError(typeof e === "string" ? e : String(e && e.message ? e.message : e));
    } finally {
      button.disabled = false;
    }
  });
}
