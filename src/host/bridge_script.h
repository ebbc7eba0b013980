// The scripts the host injects at document start into the top frame of its window: the command
// channel with the run's invoke key and its relay (own pages only), and the zoom shortcuts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenk::host {

// The page global that carries the channel.
inline constexpr std::string_view kBridgeGlobal = "__BRENK_IPC__";
// The custom scheme of page calls and the script-message handler of the fallback.
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";
inline constexpr std::string_view kIpcMessageHandler = "ipc";
// The script world that holds the message handler and the relay; page scripts never run there.
inline constexpr std::string_view kBridgeWorld = "brenk-bridge";
// The page globals through which the web-process extension offers its call channel and its pull of
// large answers; the bridge takes them for itself before any page script runs.
inline constexpr std::string_view kCallFunction = "__brenk_call";
inline constexpr std::string_view kPullFunction = "__brenk_pull";
// The response header of a streamed answer over the scheme that names where the page may ask,
// once, why its body failed (the web view tells the page only that it did).
inline constexpr std::string_view kStreamHeader = "x-brenk-stream";

// `origins` are the own origins ("brenk://localhost", and the development origin where the build
// allows it); each script does nothing in a document of any other origin or in a subframe.
std::string bridge_script(std::string_view invoke_key, const std::vector<std::string>& origins);
std::string bridge_relay_script(std::string_view invoke_key,
                                const std::vector<std::string>& origins);
// User-script allow-list patterns that match the documents of `origins`.
std::vector<std::string> own_page_patterns(const std::vector<std::string>& origins);
std::string zoom_shortcuts_script();

}  // namespace brenk::host
