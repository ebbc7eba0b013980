// The page's desktop file handling: documents the page makes as blob: or data: addresses are
// saved by the shell (save_file), outside links open in the browser, and printing goes through
// the shell's print dialog (print_page).

const FILE_URL = /^\s*(blob|data):/i;

function invoke(name, args, options) {
  const channel = window.__BRENK_IPC__;
  if (!channel) return Promise.reject(new Error('the shell\'s command channel is missing'));
  return channel.invoke(name, args, options);
}

function isFileUrl(url) {
  return FILE_URL.test(String(url));
}

function defaultName(contentType) {
  const type = String(contentType || '').toLowerCase();
  if (type.includes('pdf')) return 'BRENK.pdf';
  if (type.includes('csv')) return 'BRENK.csv';
  if (type.includes('sheet') || type.includes('excel')) return 'BRENK.xlsx';
  return 'BRENK export';
}

// Fetches the document, has the shell save it and answers the saved file's path; failures go
// to the console and answer nothing.
export async function deliverFile(url, name, mode) {
  try {
    const rawFetch = window.__rawFetch || window.fetch;
    const res = await rawFetch.call(window, String(url));
    if (!res.ok) throw new Error('could not read the document (status ' + res.status + ')');
    const type = res.headers.get('content-type') || '';
    const bytes = await res.arrayBuffer();
    const path = await invoke('save_file', bytes, {
      headers: {'x-file-name': encodeURIComponent(name || defaultName(type)), 'x-file-mode': mode},
    });
    window.__brenkLastSaved = path;
    return path;
  } catch (e) {
    console.error('[desktop] export failed:', e);
    return undefined;
  }
}

function linkMode(link) {
  if (window.__brenkFileMode) return window.__brenkFileMode;
  return link.hasAttribute('download') ? 'download' : 'preview';
}

function deliverLink(link) {
  deliverFile(link.href, link.getAttribute('download') || undefined, linkMode(link));
}

function isOutsideLink(link) {
  let url;
  try {
    url = new URL(link.href, location.href);
  } catch (_) {
    return false;
  }
  if (url.protocol === 'mailto:' || url.protocol === 'tel:') return true;
  return (url.protocol === 'http:' || url.protocol === 'https:') && url.origin !== location.origin;
}

function openOutside(url) {
  invoke('plugin:opener|open_url', {
    url: url
  }).catch((e) => console.error('[desktop] open link failed:', e));
}

// Follows a link the page's way; false when the link is neither a document nor outside.
function followLink(link) {
  if (isFileUrl(link.href)) {
    deliverLink(link);
  } else if (isOutsideLink(link)) {
    openOutside(link.href);
  } else {
    return false;
  }
  return true;
}

function onDocumentClick(e) {
  if (e.defaultPrevented) return;
  const link = e.target && e.target.closest ? e.target.closest('a[href]') : null;
  if (link && followLink(link)) e.preventDefault();
}

// Libraries often click a link that was never added to the document; its click event never
// reaches the document's listener, so such clicks are caught on the link itself.
function catchDetachedClicks() {
  const proto = HTMLAnchorElement.prototype;
  const nativeClick = proto.click;
  const nativeDispatch = proto.dispatchEvent;
  proto.click = function() {
    if (this.isConnected || !followLink(this)) nativeClick.call(this);
  };
  proto.dispatchEvent = function(event) {
    if (event && event.type === 'click' && !this.isConnected && followLink(this)) return false;
    return nativeDispatch.call(this, event);
  };
}

function catchWindowOpen() {
  const nativeOpen = window.open;
  window.open = function(url, ...rest) {
    if (url !== undefined && isFileUrl(url)) {
      deliverFile(String(url).trim(), undefined, window.__brenkFileMode || 'preview');
      return null;
    }
    return nativeOpen.call(window, url, ...rest);
  };
}

export function installDesktopFiles() {
  if (window.__brenkDesktopFiles) return;
  window.__brenkDesktopFiles = true;
  document.addEventListener('click', onDocumentClick);
  catchDetachedClicks();
  catchWindowOpen();
  window.print = function() {
    invoke('print_page').catch((e) => console.error('[desktop] print failed:', e));
  };
}
