// What the host can tell about its windows and screens, in physical pixels (logical units times
// the scale factor), as the page's window queries answer them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brenk::host {

struct PhysicalPoint {
  std::int64_t x = 0, y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

struct PhysicalSize {
  std::uint64_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalPoint position;
  PhysicalSize size;
  // The part not taken by panels and docks.
  PhysicalPoint work_position;
  PhysicalSize work_size;
  double scale_factor = 1;
};

// One window at the moment of asking.
struct WindowInfo {
  std::string title;
  PhysicalPoint inner_position, outer_position;  // content area and frame, on the screen
  PhysicalSize inner_size, outer_size;
  double scale_factor = 1;
  bool always_on_top = false, closable = true, decorated = true, enabled = true, focused = false;
  bool fullscreen = false, maximizable = true, maximized = false, minimizable = true;
  bool minimized = false, resizable = true, visible = true;
  bool dark_theme = false;
};

// The remembered geometry of a window, as the window-state file keeps it.
struct WindowGeometry {
  std::uint64_t width = 0, height = 0;  // inner size, physical pixels
  std::int64_t x = 0, y = 0;            // outer position, physical pixels
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
  bool operator==(const WindowGeometry&) const = default;
};

}  // namespace brenk::host
