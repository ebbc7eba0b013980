// The page's desktop file handling: saving blob: and data: documents, printing.
export function installDesktopFiles() {}
