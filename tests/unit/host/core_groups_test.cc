// The host's own command groups as the page reaches them: through the real access rules of the
// main window, answered by the headless backend.
#include <gtest/gtest.h>

#include <limits>

#include "config/built_in_config.h"
#include "support/core_groups_fixture.h"

namespace brenk::host {
namespace {

using test::host_calls::CoreGroups;
using test::host_calls::error_text;
using test::host_calls::value;

// Commands the host offers but the main window's rules do not grant are refused by the access
// rules rather than answered.
TEST_F(CoreGroups, AppQueries) {
  EXPECT_EQ(value(app.call("plugin:app|version")), config::build::kVersion);
  EXPECT_EQ(value(app.call("plugin:app|name")), "BRENK");
  EXPECT_EQ(value(app.call("plugin:app|identifier")), config.identifier);
  EXPECT_EQ(value(app.call("plugin:app|brenk_version")), config::build::kVersion);
  EXPECT_EQ(value(app.call("plugin:app|bundle_type")), nullptr);
  EXPECT_EQ(value(app.call("plugin:app|supports_multiple_windows")), true);
  // Offered by the host but not open to the page.
  EXPECT_EQ(error_text(app.call("plugin:app|exit")), "Command plugin:app|exit not allowed by ACL");
  EXPECT_EQ(error_text(app.call("plugin:app|default_window_icon")),
            "Command plugin:app|default_window_icon not allowed by ACL");
}

// Registration stores the listener under the event name prefixed "app-plugin:". Removal takes the
// handler number as channelId, and a second removal fails because the listener is gone. An invalid
// event name gives an error that mentions the event.
TEST_F(CoreGroups, AppListenersComeAndGo) {
  Json args{{"event", "back-button"}, {"handler", 4}};
  EXPECT_EQ(value(app.call("plugin:app|register_listener", args)), nullptr);
  EXPECT_EQ(app.core().events().listener_count("app-plugin:back-button"), 1u);
  EXPECT_EQ(value(app.call("plugin:app|remove_listener",
                           Json{{"event", "back-button"}, {"channelId", 4}})),
            nullptr);
  EXPECT_EQ(app.core().events().listener_count("app-plugin:back-button"), 0u);
  EXPECT_EQ(error_text(app.call("plugin:app|remove_listener",
                                Json{{"event", "back-button"}, {"channelId", 4}})),
            "no listener of back-button with callback 4");
  EXPECT_NE(
      error_text(app.call("plugin:app|register_listener", Json{{"event", "a b"}, {"handler", 1}}))
          .find("event"),
      std::string::npos);
}

// Zoom is stored on the fake web view. Sending "level" instead of "value" is reported as invalid
// arguments, because value is not a number.
TEST_F(CoreGroups, WebViewZoomAndQueries) {
  EXPECT_EQ(value(app.call("plugin:webview|set_webview_zoom", Json{{"value", 1.3}})), nullptr);
  EXPECT_DOUBLE_EQ(app.fake_webview().zoom.load(), 1.3);
  EXPECT_EQ(
      error_text(app.call("plugin:webview|set_webview_zoom", Json{{"level", 2}})),
      "invalid args `value` for command `plugin:webview|set_webview_zoom`: expected a number");
  EXPECT_EQ(value(app.call("plugin:webview|get_all_webviews")),
            Json::parse(R"([{"label":"main","windowLabel":"main"}])"));
  EXPECT_EQ(value(app.call("plugin:webview|webview_size")),
            Json::parse(R"({"height":900,"width":1400})"));
  EXPECT_EQ(value(app.call("plugin:webview|webview_position", Json{{"label", "main"}})),
            Json::parse(R"({"x":0,"y":0})"));
  // Only the main web view exists, so any other label is "not found".
  EXPECT_EQ(error_text(app.call("plugin:webview|webview_size", Json{{"label", "other"}})),
            "web view not found: other");
  EXPECT_EQ(value(app.call("plugin:webview|internal_toggle_devtools")), nullptr);
  EXPECT_EQ(app.fake_webview().devtools_toggles.load(), 1);
}

// The answers come from the headless window. The 37-pixel difference between the outer height 937
// and inner height 900 matches the inner y 117 against the outer y 80.
TEST_F(CoreGroups, WindowQueriesAnswerTheWindowAsItIs) {
  const std::pair<const char*, const char*> cases[] = {
      {"title", R"("BRENK")"},
      {"theme", R"("light")"},
      {"scale_factor", "1.0"},
      {"inner_size", R"({"height":900,"width":1400})"},
      {"outer_size", R"({"height":937,"width":1400})"},
      {"inner_position", R"({"x":100,"y":117})"},
      {"outer_position", R"({"x":100,"y":80})"},
      {"is_focused", "true"},
      {"is_maximized", "false"},
      {"is_visible", "true"},
      {"is_resizable", "true"},
      {"is_always_on_top", "false"},
      {"is_decorated", "true"},
      {"activity_name", "null"},
      {"scene_identifier", "null"},
      {"get_all_windows", R"(["main"])"},
      {"cursor_position", R"({"x":640,"y":400})"},
  };
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(value(app.call(std::string("plugin:window|") + command)), Json::parse(expected))
        << command;
  }
  Json screen = Json::parse(
      R"({"name":"Virtual-1","position":{"x":0,"y":0},"scaleFactor":1.0,"size":{"height":1080,"width":1920},
          "workArea":{"position":{"x":0,"y":28},"size":{"height":1052,"width":1920}}})");
  EXPECT_EQ(value(app.call("plugin:window|primary_monitor")), screen);
  EXPECT_EQ(value(app.call("plugin:window|current_monitor")), screen);
  EXPECT_EQ(value(app.call("plugin:window|available_monitors")), Json::array({screen}));
  EXPECT_EQ(value(app.call("plugin:window|monitor_from_point", Json{{"x", 10}, {"y", 10}})),
            screen);
  // Points off every screen, also beyond any integer.
  const double inf = std::numeric_limits<double>::infinity();
  // Points outside the 1920 by 1080 screen, numbers beyond any integer and infinities all answer
  // null instead of failing; -2147483649.5 lies below the smallest 32-bit int.
  for (const Json& far :
       {Json{{"x", 5000}, {"y", 10}}, Json{{"x", 1e300}, {"y", 10}}, Json{{"x", 10}, {"y", -1e300}},
        Json{{"x", inf}, {"y", -inf}}, Json{{"x", -2147483649.5}, {"y", 0}}}) {
    EXPECT_EQ(value(app.call("plugin:window|monitor_from_point", far)), nullptr) << far;
  }

  // Changing app.focused changes what is_focused answers, and a maximize toggle shows in
  // is_maximized.
  app.focused = false;
  EXPECT_EQ(value(app.call("plugin:window|is_focused")), false);
  EXPECT_EQ(value(app.call("plugin:window|internal_toggle_maximize")), nullptr);
  EXPECT_EQ(value(app.call("plugin:window|is_maximized", Json{{"label", "main"}})), true);
  // Only main exists, so settings is "window not found".
  EXPECT_EQ(error_text(app.call("plugin:window|title", Json{{"label", "settings"}})),
            "window not found: settings");
  // Commands that change a window are not open to the page.
  EXPECT_EQ(error_text(app.call("plugin:window|set_title", Json{{"value", "x"}})),
            "Command plugin:window|set_title not allowed by ACL");
}

TEST_F(CoreGroups, ResourcesAndUnsupportedGroups) {
  // Closing an id that was never handed out is an error naming the id.
  EXPECT_EQ(error_text(app.call("plugin:resources|close", Json{{"rid", 7}})),
            "resource id 7 is invalid");
  // Unsupported groups answer "<command> is not supported on this platform: " followed by a reason
  // given per group.
  const std::pair<const char*, const char*> cases[] = {
      {"plugin:tray|new",
       "plugin:tray|new is not supported on this platform: it shows no tray icons"},
      {"plugin:tray|set_tooltip",
       "plugin:tray|set_tooltip is not supported on this platform: it shows no tray icons"},
      {"plugin:menu|new",
       "plugin:menu|new is not supported on this platform: it builds no native menus from the "
       "page"},
      {"plugin:menu|set_as_app_menu",
       "plugin:menu|set_as_app_menu is not supported on this platform: it builds no native menus "
       "from the page"},
      {"plugin:image|from_bytes",
       "plugin:image|from_bytes is not supported on this platform: it makes no native images for "
       "the page"},
  };
  for (const auto& [command, text] : cases) EXPECT_EQ(error_text(app.call(command)), text);
}

// Every command of the allowed table has a body: none answers "not found".
TEST_F(CoreGroups, EveryAllowedCommandIsImplemented) {
  std::vector<std::string> missing;
  // Every granted key is called with no arguments. Errors for bad arguments are fine here, and
  // only the exact "not found" text counts as missing.
  for (const auto& [key, grants] : config.access->allowed) {
    if (key.starts_with("plugin:http|") || key.starts_with("plugin:opener|") ||
        key.starts_with("plugin:updater|") || key.starts_with("plugin:process|") ||
        key.starts_with("plugin:window-state|")) {
      continue;  // the application's plugins, not the host's
    }
    auto a = app.call(key);
    if (auto* e = std::get_if<ErrorAnswer>(&a);
        e && e->value == Json("Command " + key + " not found")) {
      missing.push_back(key);
    }
  }
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace brenk::host
