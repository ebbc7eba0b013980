/*
 * Builds the menu bar and reacts to its items. The first submenu takes the product name from
 * config, then come Edit, Go and Window. Items built by `own` carry an id and accelerator, and
 * their clicks arrive in `on_menu_event`. Items built by `standard` name a platform action
 * instead. That handler either runs a history or reload script in the "main" webview or emits
 * "brenk-menu-go" with a route.
 */
#include "shell/menu/app_menu.h"

#include "config/built_in_config.h"
#include "webota/trial.h"

namespace brenk::shell {

namespace {

host::MenuItem separator() { return {.text = "-"}; }

// Only these items have an id, so only they reach `on_menu_event`'s dispatch.
host::MenuItem own(std::string id, std::string label, std::string accelerator) {
  return {.id = std::move(id), .text = std::move(label), .accelerator = std::move(accelerator)};
}

host::MenuItem standard(std::string action, std::string label) {
  return {.text = std::move(label), .standard = std::move(action)};
}

host::MenuItem submenu(std::string label, host::Menu items) {
  return {.text = std::move(label), .submenu = std::move(items)};
}

void eval_in_main_window(host::App& app, const std::string& script) {
  if (auto view = app.webview("main")) view->evaluate_script(script);
}

}  // namespace

host::Menu build_app_menu(host::App& app) {
  // The product name titles the first submenu and fills its About, Hide and Quit labels.
  const std::string& name = app.config().product_name;
  return {
      submenu(name,
              {standard("about", "About " + name), separator(),
               own("settings", "Settings...", "CmdOrCtrl+,"), separator(),
               standard("hide", "Hide " + name), separator(), standard("quit", "Quit " + name)}),
      submenu("Edit", {standard("undo", "Undo"), standard("redo", "Redo"), separator(),
                       standard("cut", "Cut"), standard("copy", "Copy"), standard("paste", "Paste"),
                       standard("select_all", "Select All")}),
      submenu(
          "Go",
          {own("go:/", "Home", "CmdOrCtrl+1"), own("go:/tourbook", "Tour Book", "CmdOrCtrl+2"),
           own("go:/money", "Money", "CmdOrCtrl+3"), own("go:/contacts", "Contacts", "CmdOrCtrl+4"),
           separator(), own("back", "Back", "CmdOrCtrl+["),
           own("forward", "Forward", "CmdOrCtrl+]"), own("reload", "Reload", "CmdOrCtrl+R")}),
      submenu("Window", {standard("minimize", "Minimize"), standard("zoom", "Zoom"),
                         standard("fullscreen", "Toggle Full Screen"), separator(),
                         standard("close_window", "Close Window")}),
  };
}

void emit_menu_go(host::App& app, const std::string& path) { app.emit("brenk-menu-go", path); }

void on_menu_event(host::App& app, const std::string& item) {
  const std::string id = item;
  // Without a main webview every id is dropped, including settings and "go:" items that only emit
  // an event.
  if (!app.webview("main")) return;
  if (id == "back") {
    eval_in_main_window(app, "window.history.back()");
  } else if (id == "forward") {
    eval_in_main_window(app, "window.history.forward()");
  } else if (id == "reload") {
    // The apply runs to completion first, so the reload sees the bundle it chose.
    webota::apply_staged_bundle();
    eval_in_main_window(app, "window.location.reload()");
  } else if (id == "settings") {
    emit_menu_go(app, "/settings");
  } else if (id.size() >= 3 && id.compare(0, 3, "go:") == 0) {
    emit_menu_go(app, id.substr(3));
  }
}

}  // namespace brenk::shell
