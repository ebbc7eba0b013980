// The web-view application host: what start-up configures (handlers, plugins, menu) and the
// application handle that commands and background work use afterwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/asset_provider.h"
#include "host/command.h"
#include "host/window_info.h"

namespace brenk::config {
struct BuiltInConfig;
}

namespace brenk::host {

class App {
 public:
  virtual ~App() = default;
  // Sends an event to every page listener of that name. Any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // The web view of a window by label, or null. Main thread only.
  virtual std::shared_ptr<WebView> webview(const std::string& label) = 0;
  // Queues work on the main thread's event loop. Any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Whether the window with this label is visible and in front. Main thread only.
  virtual bool window_focused(const std::string& label) = 0;
  // Ends the event loop with this exit code, once the plugins have saved their state; ends the
  // process there and then when a loop of its own runs inside it (a modal dialog's). Any thread.
  virtual void exit(int code) = 0;
  // Starts the program again and, on the next turn of the loop, ends this process as exit(0)
  // does. The error text when it is refused or the new copy cannot be started: this copy then
  // runs on. Main thread only.
  virtual std::optional<std::string> restart() = 0;
  virtual const config::BuiltInConfig& config() const = 0;

  // Window queries and geometry. Main thread only; a backend without windows knows none.
  virtual std::vector<std::string> window_labels() { return {}; }
  virtual std::optional<WindowInfo> window_info(const std::string& label) { return std::nullopt; }
  // Every screen, the primary one first.
  virtual std::vector<MonitorInfo> monitors() { return {}; }
  virtual std::optional<PhysicalPoint> cursor_position() { return std::nullopt; }
  // False when there is no such window.
  virtual bool toggle_maximize(const std::string& label) { return false; }
  virtual std::optional<WindowGeometry> window_geometry(const std::string& label) {
    return std::nullopt;
  }
  virtual bool apply_window_geometry(const std::string& label, const WindowGeometry& geometry) {
    return false;
  }
};

// A "plugin:" command after the access rules admitted it.
struct PluginCall {
  CommandRequest request;
  App& app;
  std::vector<std::uint64_t> scopes;  // scope numbers carried by the matching grants
};
using PluginCommand = std::function<void(PluginCall&)>;
using PluginHook = std::function<void(App&)>;

// Answers a plugin call with a value or with an error text.
inline void answer(PluginCall& call, Json value) {
  call.request.responder.respond(std::move(value));
}
inline void fail(PluginCall& call, std::string text) {
  call.request.responder.respond(error_answer(std::move(text)));
}

struct Plugin {
  std::string name;  // "http", "opener", ...
  std::map<std::string, PluginCommand> commands;
  // Injected at document start into every page of the host's windows; empty for none.
  std::string page_script{};
  // Main thread: once the windows exist (before the set-up step), and once before they go away
  // when the application ends or restarts.
  PluginHook on_windows_ready{};
  PluginHook on_exit{};
  // Main thread: the page of the main window has gone (see HostCore::page_gone); what the plugin
  // holds for it ends. Calls that come afterwards are the new page's.
  PluginHook on_page_gone{};
};

// The menu bar, built once by the menu builder.
struct MenuItem {
  std::string id;           // reported to the menu-event handler; empty for standard items
  std::string text;         // "-" makes a separator
  std::string accelerator;  // e.g. "CmdOrCtrl+R"; empty for none
  std::string standard;     // a standard action ("quit", "copy", ...) instead of an id
  std::vector<MenuItem> submenu;
};
using Menu = std::vector<MenuItem>;

struct Handlers {
  // Own commands. Returns false when the name is unknown, leaving the responder untouched.
  std::function<bool(CommandRequest&&)> invoke;
  std::function<void(App&)> setup;
  std::function<void(WebView&)> on_web_content_crash;
  std::function<Menu(App&)> build_menu;
  std::function<void(App&, const std::string& id)> on_menu_event;
};

}  // namespace brenk::host
