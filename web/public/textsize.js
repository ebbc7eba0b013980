// The page's text size: the stored choice becomes the web view's zoom level; once the host has
// refused the zoom command, the document element's CSS zoom stands in.

export const TEXT_SIZE_KEY = "brenk_text_size";
export const TEXT_SCALES = { small: 0.9, standard: 1, large: 1.15, larger: 1.3, largest: 1.5 };

let zoomFailed = false;

function storedChoice() {
  try {
    return localStorage.getItem(TEXT_SIZE_KEY);
  } catch (_) {
    return null;
  }
}

function setCssZoom(scale) {
  const style = document.documentElement.style;
  if (scale === 1) style.removeProperty("zoom");
  else style.zoom = String(scale);
}

// Applies `choice` (default: the stored one; unknown choices count as standard) and answers
// the scale and how it was applied ("webview" or "css").
export async function applyTextSize(choice) {
  const name = choice === undefined ? storedChoice() : choice;
  const scale = Object.prototype.hasOwnProperty.call(TEXT_SCALES, name) ? TEXT_SCALES[name] : 1;
  const channel = window.__BRENK_IPC__;
  if (!zoomFailed && channel) {
    try {
      await channel.invoke("plugin:webview|set_webview_zoom", { value: scale });
      return { scale, via: "webview" };
    } catch (_) {
      zoomFailed = true;
    }
  }
  setCssZoom(scale);
  return { scale, via: "css" };
}

// Stores the choice and applies it.
export function setTextSize(choice) {
  try {
    localStorage.setItem(TEXT_SIZE_KEY, choice);
  } catch (_) {}
  return applyTextSize(choice);
}
