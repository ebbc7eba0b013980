// What the program and its web-process extension say to each other. A call goes as one message
// straight from the page's world, without the relay's two events; a large answer reaches the page
// in a few messages of up to 4 MiB, while a download of the "ipc" scheme comes in pieces of 8 KiB.
#pragma once

#include "host/bridge_script.h"

namespace brenk::host::gtk {

// Sent to the extension when the web process starts, with the own origins; an extension of
// another protocol (an older file next to an updated program) offers nothing.
inline constexpr unsigned kBridgeExtensionProtocol = 4;
inline constexpr const char* kBridgeExtensionFile = "libbrenk-bridge-extension.so";

// The page's side: window[kCallFunction](text, done), offered only to the top frame of an own
// page; `text` as the relay sends it (see host/message_call.h); done(kind, value) with kind
// "reply" (the host's reply text) or "failed" (why there was none).
// Page to program: "ay" the text in UTF-8, whole with its length (a NUL in it does not end it).
// Replies: kind as the name, "s" the value.
inline constexpr const char* kCallMessage = "brenk-call";
inline constexpr const char* kCallReply = "reply";

// window[kPullFunction](key, ticket, done), offered the same way; done(kind, value) with kind
// "bytes" (an ArrayBuffer), "error" (the JSON text of the error value) or "failed" (why the bytes
// did not come). Page to program: (ss) the key and the ticket. Replies: kind as the name, the value
// as "ay" for "bytes" (the answer whole, or the last piece of a pull) and "s" for the others.
inline constexpr const char* kPullMessage = "brenk-pull";
inline constexpr const char* kPulledBytes = "bytes";
inline constexpr const char* kPullError = "error";
// A streamed answer comes in pieces, each what the program holds of it when asked (waiting until
// something has come), so that its download pauses while the page does not ask: a reply
// (txay) names the pull, gives the whole length (-1 when not known) and a piece with more to come.
// The extension then asks (st) the key and the pull, and is answered as a pull is.
inline constexpr const char* kPullPiece = "piece";
inline constexpr const char* kPullNextMessage = "brenk-pull-next";
// Either function's answer when there was none.
inline constexpr const char* kFailed = "failed";

}  // namespace brenk::host::gtk
