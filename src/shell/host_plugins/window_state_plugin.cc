// The window-state plugin: remembers the size, position, maximised, visible, decorations and
// full-screen state of every window in ".window-state.json", restores them when the windows
// are created and saves them when the application ends.
//   filename: the file's name.
//   save_window_state {flags?}: saves now; `flags` picks attributes (1 size, 2 position,
//     4 maximised, 8 visible, 16 decorations, 32 full screen; all when absent).
//   restore_state {label, flags?}: applies what was saved for that window.
#include "config/built_in_config.h"
#include "host/command_args.h"
#include "host/core/plugin_args.h"
#include "shell/host_plugins/window_state_file.h"
#include "shell/plugins.h"

namespace brenk::shell {

namespace {

using host::Json;
using host::PluginCall;

std::optional<std::filesystem::path> state_file(host::App& app) {
  return window_state_path(app.config().identifier);
}

void save_all(host::App& app, std::uint32_t flags) {
  auto file = state_file(app);
  if (!file) return;
  WindowStates states = load_window_states(*file);
  for (const auto& label : app.window_labels()) {
    auto now = app.window_geometry(label);
    if (!now) continue;
    auto it = states.find(label);
    states[label] = it == states.end() ? *now : merge_for_save(it->second, *now, flags);
  }
  save_window_states(*file, states);
}

bool on_some_screen(host::App& app, const host::WindowGeometry& g) {
  auto monitors = app.monitors();
  if (monitors.empty()) return true;  // nothing to check against
  for (const auto& m : monitors) {
    if (g.x >= m.position.x && g.y >= m.position.y &&
        g.x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
        g.y < m.position.y + static_cast<std::int64_t>(m.size.height)) {
      return true;
    }
  }
  return false;
}

// False when the window does not exist.
bool restore(host::App& app, const std::string& label, std::uint32_t flags) {
  auto now = app.window_geometry(label);
  if (!now) return false;
  auto file = state_file(app);
  WindowStates states = file ? load_window_states(*file) : WindowStates{};
  auto it = states.find(label);
  if (it == states.end()) return true;
  // A screen that has gone away since must not take the window with it.
  if (!on_some_screen(app, it->second)) flags &= ~static_cast<std::uint32_t>(kStatePosition);
  return app.apply_window_geometry(label, merge_for_restore(*now, it->second, flags));
}

// The `flags` argument, all attributes when absent; none after answering an error.
std::optional<std::uint32_t> flags_arg(PluginCall& call) {
  auto flags = host::optional_u64_arg(call.request, "flags");
  if (!flags) {
    host::fail(call, flags.error);
    return std::nullopt;
  }
  return *flags ? static_cast<std::uint32_t>(**flags & kStateAll)
                : static_cast<std::uint32_t>(kStateAll);
}

}  // namespace

host::Plugin window_state_plugin() {
  host::Plugin p{"window-state", {}};
  p.commands["filename"] = [](PluginCall& call) { host::answer(call, Json(kWindowStateFile)); };
  p.commands["save_window_state"] = [](PluginCall& call) {
    auto flags = flags_arg(call);
    if (!flags) return;
    save_all(call.app, *flags);
    host::answer(call, Json(nullptr));
  };
  p.commands["restore_state"] = [](PluginCall& call) {
    auto label = host::text_arg(call.request, "label");
    if (!label) {
      host::fail(call, label.error);
      return;
    }
    auto flags = flags_arg(call);
    if (!flags) return;
    if (!restore(call.app, *label, *flags)) {
      host::fail(call, host::window_not_found_text(*label));
      return;
    }
    host::answer(call, Json(nullptr));
  };
  p.on_windows_ready = [](host::App& app) {
    // A window hidden when it was saved still opens visible: an invisible start shows nothing.
    for (const auto& label : app.window_labels()) restore(app, label, kStateAll & ~kStateVisible);
  };
  p.on_exit = [](host::App& app) { save_all(app, kStateAll); };
  return p;
}

}  // namespace brenk::shell
