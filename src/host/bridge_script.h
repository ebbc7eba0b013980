// The scripts the host injects at document start into the main frame of every page of its
// window: the command channel with the run's invoke key, and the zoom shortcuts.
#pragma once

#include <string>
#include <string_view>

namespace brenk::host {

// The page global that carries the channel.
inline constexpr std::string_view kBridgeGlobal = "__BRENK_IPC__";
// The custom scheme of page calls and the script-message handler of the fallback.
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";
inline constexpr std::string_view kIpcMessageHandler = "ipc";

std::string bridge_script(std::string_view invoke_key);
std::string zoom_shortcuts_script();

}  // namespace brenk::host
