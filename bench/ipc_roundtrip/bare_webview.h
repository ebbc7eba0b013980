// The floor for page calls: the least GTK + WebKitGTK program that loads one page from a custom
// scheme, echoes POST bodies at "/echo" on that scheme and echoes script messages with a reply
// on the handler "echo", and on the handler "echo_relayed" in a script world of its own, which the
// page reaches through a relay as the program's pages do (window.__relayed_post). The page ends the
// run by posting its report to the handler "report".
#pragma once

#include <string>

namespace brenk::bench {

// Runs `html` as bare://localhost/ until it reports; the report text, empty on a time-out.
std::string run_bare_page(const std::string& html, int timeout_seconds);

}  // namespace brenk::bench
