// The remembered window geometry: ".window-state.json" in the application's own data folder,
// an object from window label to {width, height, x, y, maximized, visible, decorated,
// fullscreen} (physical pixels), indented by two spaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/window_info.h"

namespace brenk::shell {

inline constexpr const char* kWindowStateFile = ".window-state.json";

// Which attributes a save or a restore covers; all six by default.
enum StateFlags : std::uint32_t {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
  kStateAll = 63,
};

using WindowStates = std::map<std::string, host::WindowGeometry>;

// <XDG data home>/<identifier>/.window-state.json; none when the web-bundle root below that
// folder is refused (start-up has said so), so nothing is kept in a folder of another user.
std::optional<std::filesystem::path> window_state_path(const std::string& identifier);

// A missing or damaged file, or a damaged entry, counts as nothing remembered.
WindowStates load_window_states(const std::filesystem::path& file);
// Written whole to a temporary file and moved into place. False when that failed.
bool save_window_states(const std::filesystem::path& file, const WindowStates& states);

// `saved` with the attributes in `flags` taken from `now`. Size and position are kept from
// `saved` while the window is maximised or full screen, so that leaving that state later
// returns to the window's own size.
host::WindowGeometry merge_for_save(const host::WindowGeometry& saved,
                                    const host::WindowGeometry& now, std::uint32_t flags);
// `now` with the attributes in `flags` taken from `saved`.
host::WindowGeometry merge_for_restore(const host::WindowGeometry& now,
                                       const host::WindowGeometry& saved, std::uint32_t flags);

}  // namespace brenk::shell
