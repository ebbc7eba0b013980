// The "window" group: the page's read-only window queries (and the maximise toggle the title bar
// uses), answered from the window as it is now. Positions and sizes are physical pixels.
//   Every query takes an optional `label` (the window's; default the caller's window).
//   monitor_from_point {x, y}: a point in physical pixels.
// Windows answer {x, y} for positions and {width, height} for sizes; screens answer
// {name, position, size, workArea: {position, size}, scaleFactor}.
#include <algorithm>
#include <functional>

#include "host/command_args.h"
#include "host/core/core_plugins.h"
#include "host/core/plugin_args.h"
#include "host/host_core.h"

namespace brenk::host {

namespace {

Json monitor_json(const MonitorInfo& m) {
  return Json{
      {"name", m.name ? Json(*m.name) : Json(nullptr)},
      {"position", point_json(m.position)},
      {"size", size_json(m.size)},
      {"workArea", {{"position", point_json(m.work_position)}, {"size", size_json(m.work_size)}}},
      {"scaleFactor", m.scale_factor}};
}

bool contains(const MonitorInfo& m, std::int64_t x, std::int64_t y) {
  return x >= m.position.x && y >= m.position.y &&
         x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
         y < m.position.y + static_cast<std::int64_t>(m.size.height);
}

Json monitor_at(const std::vector<MonitorInfo>& monitors, std::int64_t x, std::int64_t y) {
  for (const auto& m : monitors) {
    if (contains(m, x, y)) return monitor_json(m);
  }
  return nullptr;
}

// A query that answers from the window's current state.
PluginCommand query(std::function<Json(const WindowInfo&, App&)> fn) {
  return [fn = std::move(fn)](PluginCall& call) {
    auto label = target_window(call);
    if (!label) return;
    auto info = call.app.window_info(*label);
    if (!info) return fail(call, window_not_found_text(*label));
    answer(call, fn(*info, call.app));
  };
}

PluginCommand flag(bool WindowInfo::*member) {
  return query([member](const WindowInfo& w, App&) { return Json(w.*member); });
}

std::optional<std::int64_t> coordinate(PluginCall& call, const char* key) {
  const Json* v = find_arg(call.request, key);
  if (!v || !v->is_number()) {
    fail(call, host::invalid_args(call.request.name, key, "expected a number"));
    return std::nullopt;
  }
  // Screens lie within the 32-bit range; farther points (1e300, or an overflowed literal) are
  // held at its edge, where no screen is, before the conversion.
  constexpr double kEdge = 2147483647.0;
  return static_cast<std::int64_t>(std::clamp(v->get<double>(), -kEdge - 1, kEdge));
}

}  // namespace

Plugin window_plugin(HostCore&) {
  Plugin p{"window", {}};
  auto& c = p.commands;
  c["title"] = query([](const WindowInfo& w, App&) { return Json(w.title); });
  c["theme"] =
      query([](const WindowInfo& w, App&) { return Json(w.dark_theme ? "dark" : "light"); });
  c["scale_factor"] = query([](const WindowInfo& w, App&) { return Json(w.scale_factor); });
  c["inner_position"] =
      query([](const WindowInfo& w, App&) { return point_json(w.inner_position); });
  c["outer_position"] =
      query([](const WindowInfo& w, App&) { return point_json(w.outer_position); });
  c["inner_size"] = query([](const WindowInfo& w, App&) { return size_json(w.inner_size); });
  c["outer_size"] = query([](const WindowInfo& w, App&) { return size_json(w.outer_size); });
  c["is_always_on_top"] = flag(&WindowInfo::always_on_top);
  c["is_closable"] = flag(&WindowInfo::closable);
  c["is_decorated"] = flag(&WindowInfo::decorated);
  c["is_enabled"] = flag(&WindowInfo::enabled);
  c["is_focused"] = flag(&WindowInfo::focused);
  c["is_fullscreen"] = flag(&WindowInfo::fullscreen);
  c["is_maximizable"] = flag(&WindowInfo::maximizable);
  c["is_maximized"] = flag(&WindowInfo::maximized);
  c["is_minimizable"] = flag(&WindowInfo::minimizable);
  c["is_minimized"] = flag(&WindowInfo::minimized);
  c["is_resizable"] = flag(&WindowInfo::resizable);
  c["is_visible"] = flag(&WindowInfo::visible);
  // A desktop window belongs to no mobile activity or scene.
  c["activity_name"] = query([](const WindowInfo&, App&) { return Json(nullptr); });
  c["scene_identifier"] = query([](const WindowInfo&, App&) { return Json(nullptr); });
  // The screen that holds the window's centre, else the primary one.
  c["current_monitor"] = query([](const WindowInfo& w, App& app) {
    auto monitors = app.monitors();
    Json found =
        monitor_at(monitors, w.outer_position.x + static_cast<std::int64_t>(w.outer_size.width / 2),
                   w.outer_position.y + static_cast<std::int64_t>(w.outer_size.height / 2));
    if (found.is_null() && !monitors.empty()) found = monitor_json(monitors.front());
    return found;
  });
  c["internal_toggle_maximize"] = [](PluginCall& call) {
    auto label = target_window(call);
    if (!label) return;
    auto info = call.app.window_info(*label);
    if (!info) return fail(call, window_not_found_text(*label));
    if (info->resizable && info->maximizable) call.app.toggle_maximize(*label);
    answer(call, nullptr);
  };
  c["get_all_windows"] = [](PluginCall& call) { answer(call, call.app.window_labels()); };
  c["available_monitors"] = [](PluginCall& call) {
    Json list = Json::array();
    for (const auto& m : call.app.monitors()) list.push_back(monitor_json(m));
    answer(call, list);
  };
  c["primary_monitor"] = [](PluginCall& call) {
    auto monitors = call.app.monitors();
    answer(call, monitors.empty() ? Json(nullptr) : monitor_json(monitors.front()));
  };
  c["monitor_from_point"] = [](PluginCall& call) {
    auto x = coordinate(call, "x");
    if (!x) return;
    auto y = coordinate(call, "y");
    if (!y) return;
    answer(call, monitor_at(call.app.monitors(), *x, *y));
  };
  c["cursor_position"] = [](PluginCall& call) {
    auto at = call.app.cursor_position();
    if (!at) return fail(call, "the cursor position is not known");
    answer(call, point_json(*at));
  };
  return p;
}

}  // namespace brenk::host
