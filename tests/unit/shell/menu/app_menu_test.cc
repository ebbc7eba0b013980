/*
 * Tests build_app_menu and on_menu_event by plugging them into a headless app's builder. lines()
 * flattens the built menu tree to text, so one comparison checks every label, id, accelerator and
 * standard action in order. The second test sends menu events by id to a fresh app and checks what
 * was emitted to the page and which scripts ran in its web view.
 */
#include "shell/menu/app_menu.h"

#include <gtest/gtest.h>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"

namespace brenk::shell {
namespace {

using host::Json;
using host::headless::HeadlessApp;

// Sets only the invoke key and the two menu handlers.
host::HostBuilder menu_builder() {
  host::HostBuilder b;
  b.invoke_key = "k";
  b.handlers.build_menu = build_app_menu;
  b.handlers.on_menu_event = on_menu_event;
  return b;
}

// One line per item: label, then the id, accelerator or standard action that gives it its job.
std::vector<std::string> lines(const host::Menu& menu, const std::string& indent = "") {
  std::vector<std::string> out;
  for (const auto& item : menu) {
    std::string line = indent + item.text;
    // Separators ("-") and standard items have no id, so only the parts that are set appear.
    if (!item.id.empty()) line += " [" + item.id + "]";
    if (!item.accelerator.empty()) line += " " + item.accelerator;
    if (!item.standard.empty()) line += " <" + item.standard + ">";
    out.push_back(line);
    // Submenus are listed under their item, indented two spaces more per level.
    for (auto& sub : lines(item.submenu, indent + "  ")) out.push_back(sub);
  }
  return out;
}

TEST(AppMenu, FourSubmenusInOrder) {
  auto config = config::make_built_in_config();
  HeadlessApp app(menu_builder(), config, nullptr);
  const std::vector<std::string> expected = {
      "BRENK",
      "  About BRENK <about>",
      "  -",
      "  Settings... [settings] CmdOrCtrl+,",
      "  -",
      "  Hide BRENK <hide>",
      "  -",
      "  Quit BRENK <quit>",
      "Edit",
      "  Undo <undo>",
      "  Redo <redo>",
      "  -",
      "  Cut <cut>",
      "  Copy <copy>",
      "  Paste <paste>",
      "  Select All <select_all>",
      "Go",
      "  Home [go:/] CmdOrCtrl+1",
      "  Tour Book [go:/tourbook] CmdOrCtrl+2",
      "  Money [go:/money] CmdOrCtrl+3",
      "  Contacts [go:/contacts] CmdOrCtrl+4",
      "  -",
      "  Back [back] CmdOrCtrl+[",
      "  Forward [forward] CmdOrCtrl+]",
      "  Reload [reload] CmdOrCtrl+R",
      "Window",
      "  Minimize <minimize>",
      "  Zoom <zoom>",
      "  Toggle Full Screen <fullscreen>",
      "  -",
      "  Close Window <close_window>",
  };
  EXPECT_EQ(lines(app.menu()), expected);
}

TEST(AppMenu, OwnItemsMoveThePage) {
  struct Case {
    const char* id;
    Json go;             // payload of "brenk-menu-go", or null for none
    const char* script;  // page script run in the main window, or empty for none
  };
  // A "go:" id emits the text after the colon, even when it is empty, and "settings" emits
  // "/settings". back, forward and reload run history scripts. Ids must match exactly: "go",
  // "Back", "reload " with a trailing space, and "" do nothing.
  const Case cases[] = {
      {"go:/", "/", ""},
      {"go:/tourbook", "/tourbook", ""},
      {"go:/money", "/money", ""},
      {"go:/contacts", "/contacts", ""},
      {"go:", "", ""},
      {"settings", "/settings", ""},
      {"back", nullptr, "window.history.back()"},
      {"forward", nullptr, "window.history.forward()"},
      {"reload", nullptr, "window.location.reload()"},
      {"go", nullptr, ""},
      {"Back", nullptr, ""},
      {"reload ", nullptr, ""},
      {"", nullptr, ""},
  };
  auto config = config::make_built_in_config();
  for (const auto& c : cases) {
    // A fresh app for each case, so emitted() and scripts() hold only this event's effects.
    HeadlessApp app(menu_builder(), config, nullptr);
    app.menu_event(c.id);
    auto emitted = app.emitted();
    if (c.go.is_null()) {
      EXPECT_TRUE(emitted.empty()) << c.id;
    } else {
      ASSERT_EQ(emitted.size(), 1u) << c.id;
      EXPECT_EQ(emitted[0].event, "brenk-menu-go");
      EXPECT_EQ(emitted[0].payload, c.go) << c.id;
    }
    auto scripts = app.fake_webview().scripts();
    // Tests whether the C string is non-empty.
    if (*c.script) {
      EXPECT_EQ(scripts, std::vector<std::string>{c.script}) << c.id;
    } else {
      EXPECT_TRUE(scripts.empty()) << c.id;
    }
  }
}

}  // namespace
}  // namespace brenk::shell
