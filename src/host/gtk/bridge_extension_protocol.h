// What the program and its web-process extension say to each other. A large answer reaches the
// page as one message this way, while a download of the "ipc" scheme comes in pieces of 8 KiB.
#pragma once

#include "host/bridge_script.h"

namespace brenk::host::gtk {

// Sent to the extension when the web process starts, with the own origins; an extension of
// another protocol (an older file next to an updated program) offers nothing.
inline constexpr unsigned kBridgeExtensionProtocol = 1;
inline constexpr const char* kBridgeExtensionFile = "libbrenk-bridge-extension.so";

// The page's side: window[kPullFunction](key, ticket, done), offered only to the top frame of an
// own page; done(kind, value) with kind "bytes" (an ArrayBuffer), "error" (the JSON text of the
// error value) or "failed" (why the bytes did not come).
// Page to program: (ss) the key and the ticket. Replies: kind as the name, the value as "ay" for
// "bytes" and "s" for the others.
inline constexpr const char* kPullMessage = "brenk-pull";
inline constexpr const char* kPulledBytes = "bytes";
inline constexpr const char* kPullError = "error";
inline constexpr const char* kPullFailed = "failed";

}  // namespace brenk::host::gtk
