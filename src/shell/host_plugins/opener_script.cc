/*
 * Holds the opener's page script as a raw string and returns a copy on each call. The script marks
 * window once with a non-writable property, so a second injection into the same page does nothing.
 * It finds the link from the click's composed path, which reaches into shadow trees, or from the
 * nearest matching ancestor of the target.
 */
#include "shell/host_plugins/opener_script.h"

namespace brenk::shell {

namespace {

// Runs after the page's own click handlers (bubbling, on window), so a handler that already
// took the click (preventDefault) keeps it.
constexpr const char* kScript = R"JS((function () {
  "use strict";
  if (window.__BRENK_OPENER__) return;
  Object.defineProperty(window, "__BRENK_OPENER__", { value: true });
  const SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  function linkOf(e) {
    const path = typeof e.composedPath === "function" ? e.composedPath() : [];
    for (const node of path) {
      if (node && (node.tagName === "A" || node.tagName === "AREA") && node.href) return node;
    }
    const t = e.target;
    return t && typeof t.closest === "function" ? t.closest("a[href],area[href]") : null;
  }
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    const link = linkOf(e);
    if (!link) return;
    const blank = String(link.target || "").toLowerCase() === "_blank";
    if (!blank && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch (_) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    const ipc = window.__BRENK_IPC__;
    if (!ipc) return;
    ipc.invoke("plugin:opener|open_url", { url: url.href }).catch(function (err) {
      console.error("[opener] open_url failed:", err);
    });
  });
})();
)JS";

}  // namespace

// The script sends the resolved URL, so relative links reach open_url as absolute addresses.
std::string opener_page_script() { return kScript; }

}  // namespace brenk::shell
