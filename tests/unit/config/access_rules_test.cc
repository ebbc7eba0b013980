#include "config/access_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "config/build_settings.h"
#include "config/build_version.h"

namespace brenk::config {
namespace {

using config::Origin;

// The main window's allowed commands, by group.
const std::map<std::string, std::string> kAllowedByGroup = {
    {"app",
     "brenk_version bundle_type identifier name register_listener remove_listener "
     "supports_multiple_windows "
     "version"},
    {"event", "emit emit_to listen unlisten"},
    {"http", "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "restart"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview",
     "get_all_webviews internal_toggle_devtools set_webview_zoom webview_position webview_size"},
    {"window-state", "filename restore_state save_window_state"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows "
     "inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
     "is_visible "
     "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier "
     "theme "
     "title"},
};

std::set<std::string> expected_keys() {
  std::set<std::string> keys;
  for (const auto& [group, commands] : kAllowedByGroup) {
    std::istringstream in(commands);
    for (std::string c; in >> c;) keys.insert("plugin:" + group + "|" + c);
  }
  return keys;
}

TEST(AccessRules, AllowsExactlyTheMainWindowsTable) {
  const auto& rules = access_rules();
  std::set<std::string> keys;
  std::map<std::string, std::size_t> per_group;
  for (const auto& [key, grants] : rules.allowed) {
    keys.insert(key);
    ++per_group[key.substr(7, key.find('|') - 7)];
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].origin, Origin::Local) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviews.empty()) << key;
  }
  EXPECT_EQ(rules.allowed.size(), 108u);
  EXPECT_EQ(keys, expected_keys());
  const std::map<std::string, std::size_t> counts = {
      {"app", 8},     {"event", 4},   {"http", 5},         {"image", 5},     {"menu", 22},
      {"opener", 2},  {"path", 8},    {"process", 1},      {"resources", 1}, {"tray", 12},
      {"updater", 4}, {"webview", 5}, {"window-state", 3}, {"window", 28}};
  EXPECT_EQ(per_group, counts);
  EXPECT_TRUE(rules.denied.empty());
}

TEST(AccessRules, HttpCommandsCarryScopesOneToFiveWithTheServiceAndDevelopmentOrigins) {
  const auto& rules = access_rules();
  const std::pair<const char*, std::uint64_t> numbered[] = {{"fetch", 1},
                                                            {"fetch_cancel", 2},
                                                            {"fetch_send", 3},
                                                            {"fetch_read_body", 4},
                                                            {"fetch_cancel_body", 5}};
  std::size_t scoped = 0;
  for (const auto& [key, grants] : rules.allowed) scoped += grants[0].scope.has_value();
  EXPECT_EQ(scoped, 5u);
  for (auto [command, number] : numbered)
    EXPECT_EQ(rules.allowed.at(std::string("plugin:http|") + command)[0].scope, number) << command;

  std::string base = build::kServiceBaseUrl;
  while (base.ends_with('/')) base.pop_back();
  std::vector<std::string> allow = {base + "/*"};
  if (build::kAllowDevOrigin) allow.push_back(std::string(build::kDevOrigin) + "/*");
  ASSERT_EQ(rules.command_scopes.size(), 5u);
  for (std::uint64_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(rules.command_scopes.at(n).allow, allow);
    EXPECT_TRUE(rules.command_scopes.at(n).deny.empty());
  }
  ASSERT_EQ(rules.plugin_scopes.size(), 1u);
  EXPECT_EQ(rules.plugin_scopes.at("opener").allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(rules.plugin_scopes.at("opener").deny.empty());
}

TEST(AccessRules, AdmitsMainWindowCallsAndRefusesTheRest) {
  struct Case {
    const char* key;
    const char* window;
    Origin origin;
    bool admitted;
  };
  const Case cases[] = {
      {"plugin:app|version", "main", Origin::Local, true},
      {"plugin:process|restart", "main", Origin::Local, true},
      {"plugin:webview|set_webview_zoom", "main", Origin::Local, true},
      {"plugin:opener|open_url", "main", Origin::Local, true},
      {"plugin:window|title", "main", Origin::Local, true},
      {"plugin:app|exit", "main", Origin::Local, false},
      {"plugin:app|default_window_icon", "main", Origin::Local, false},
      {"plugin:opener|open_path", "main", Origin::Local, false},
      {"plugin:process|exit", "main", Origin::Local, false},
      {"plugin:window|set_size", "main", Origin::Local, false},
      {"plugin:window|close", "main", Origin::Local, false},
      {"plugin:window|set_title", "main", Origin::Local, false},
      {"plugin:window|create", "main", Origin::Local, false},
      {"plugin:window|set_fullscreen", "main", Origin::Local, false},
      {"plugin:webview|create_webview_window", "main", Origin::Local, false},
      {"plugin:core:window|title", "main", Origin::Local,
       false},                                      // the catalogue key is not the call name
      {"net_fetch", "main", Origin::Local, false},  // own commands are not in the table
      {"", "main", Origin::Local, false},
      {"plugin:app|version", "main", Origin::Remote, false},
      {"plugin:http|fetch", "main", Origin::Remote, false},
      {"plugin:app|version", "settings", Origin::Local, false},
      {"plugin:app|version", "Main", Origin::Local, false},
      {"plugin:app|version", "main2", Origin::Local, false},
      {"plugin:app|version", "", Origin::Local, false},
  };
  for (const auto& c : cases) {
    auto grants = admit(access_rules(), c.key, c.window, c.window, c.origin);
    EXPECT_EQ(grants.has_value(), c.admitted) << c.key << " from " << c.window;
    if (grants) {
      EXPECT_EQ(grants->size(), 1u);
    }
  }
  auto fetch = admit(access_rules(), "plugin:http|fetch", "main", "main", Origin::Local);
  ASSERT_TRUE(fetch);
  EXPECT_EQ(grant_scopes(*fetch), std::vector<std::uint64_t>{1});
}

TEST(AccessRules, DenialWinsAndWebViewPatternsMatchByGlob) {
  AccessRules rules;
  CommandGrant main{Origin::Local, {"main"}, {}, std::nullopt};
  CommandGrant side{Origin::Local, {}, {"side-*"}, std::nullopt};
  rules.allowed["plugin:x|a"] = {main, side};
  rules.allowed["plugin:x|b"] = {main};
  rules.denied["plugin:x|a"] = {CommandGrant{Origin::Remote, {"nobody"}, {}, std::nullopt}};
  rules.denied["plugin:x|b"] = {CommandGrant{Origin::Local, {"nobody"}, {}, std::nullopt}};

  // A local denial refuses whatever the labels; a remote one leaves local callers alone.
  EXPECT_FALSE(admit(rules, "plugin:x|b", "main", "main", Origin::Local));
  auto a = admit(rules, "plugin:x|a", "main", "main", Origin::Local);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 1u);
  auto from_side = admit(rules, "plugin:x|a", "other", "side-2", Origin::Local);
  ASSERT_TRUE(from_side);
  EXPECT_EQ(from_side->front()->webviews.front(), "side-*");
  EXPECT_FALSE(admit(rules, "plugin:x|a", "other", "sidebar", Origin::Local));
}

TEST(AccessRules, RefusalTexts) {
  EXPECT_EQ(command_not_allowed_text("plugin:app|exit"),
            "Command plugin:app|exit not allowed by ACL");
  EXPECT_EQ(url_not_in_scope_text("http://brenk.app/x"),
            "url not allowed on the configured scope: http://brenk.app/x");
  EXPECT_EQ(open_url_not_allowed_text("file:///etc/passwd"),
            "Not allowed to open url file:///etc/passwd");
}

// The address checks, against scopes shaped like the main window's with the default settings.
AccessRules sample_rules() {
  AccessRules rules;
  rules.command_scopes[1] = {{"https://brenk.app/*", "http://localhost:5199/*"}, {}};
  rules.command_scopes[2] = {{"https://brenk.app/*"}, {"https://brenk.app/admin/*"}};
  rules.plugin_scopes["opener"] = {{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
  return rules;
}

TEST(HttpScope, DecidesAddressesOnTheServiceAndDevelopmentOrigins) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://brenk.app/", true},
      {"https://brenk.app", true},
      {"https://brenk.app/api/tours?id=7&x=y#top", true},
      {"https://brenk.app/?", true},
      {"https://brenk.app:443/api", true},
      {"HTTPS://BRENK.APP/api", true},
      {"https://user:secret@brenk.app/api", true},  // the host decides, not the user part
      {"https://brenk.app/a/../b", true},
      {"https://brenk.app/x?next=https://evil.com/", true},
      {"https://brenk.app:8443/api", false},
      {"https://brenk.app:443@evil.com/", false},
      {"http://brenk.app/api", false},
      {"wss://brenk.app/api", false},
      {"ftp://brenk.app/", false},
      {"https://evil.com/", false},
      {"https://brenk.app.evil.com/", false},
      {"https://evilbrenk.app/", false},
      {"https://api.brenk.app/", false},
      {"https://brenk.app./", false},
      {"https://brenk.app@evil.com/", false},
      {"https://evil.com/?x=https://brenk.app/", false},
      {"https://evil.com/#https://brenk.app/", false},
      {"https://evil.com\\@brenk.app/", false},
      {"https://brenk.app\\@evil.com/", false},
      {"https://brenk%2Eapp/", false},
      {"https:///brenk.app/", false},
      {"https:brenk.app/", false},
      {"//brenk.app/", false},
      {"/api/tours", false},
      {" https://brenk.app/", false},
      {"https://brenk.app/\n", false},
      {"https://bre\tnk.app/", false},
      {"", false},
      {"http://localhost:5199/", true},
      {"http://localhost:5199/src/main.ts?t=1", true},
      {"http://LOCALHOST:5199/", true},
      {"http://localhost:05199/", true},
      {"http://localhost:5198/", false},
      {"http://localhost/", false},
      {"http://localhost:80/", false},
      {"https://localhost:5199/", false},
      {"http://127.0.0.1:5199/", false},
      {"http://localhost:5199@evil.com/", false},
      {"http://localhost:99999/", false},
  };
  auto rules = sample_rules();
  for (const auto& c : cases) EXPECT_EQ(http_url_allowed(rules, {1}, c.url), c.allowed) << c.url;
}

TEST(HttpScope, DenyEntriesWinAndUnknownScopesAllowNothing) {
  auto rules = sample_rules();
  EXPECT_TRUE(http_url_allowed(rules, {2}, "https://brenk.app/api"));
  EXPECT_FALSE(http_url_allowed(rules, {2}, "https://brenk.app/admin/users"));
  EXPECT_FALSE(http_url_allowed(rules, {1, 2}, "https://brenk.app/admin/users"));
  EXPECT_FALSE(http_url_allowed(rules, {}, "https://brenk.app/api"));
  EXPECT_FALSE(http_url_allowed(rules, {99}, "https://brenk.app/api"));
  // A deny entry that cannot be read refuses rather than lets through.
  rules.command_scopes[3] = {{"https://brenk.app/*"}, {"https://brenk.app/:id"}};
  EXPECT_FALSE(http_url_allowed(rules, {3}, "https://brenk.app/api"));
}

TEST(HttpScope, TheBuiltRulesAdmitTheServiceAndRefuseOthers) {
  std::string base = build::kServiceBaseUrl;
  while (base.ends_with('/')) base.pop_back();
  const auto& rules = access_rules();
  for (std::uint64_t n = 1; n <= 5; ++n) {
    EXPECT_TRUE(http_url_allowed(rules, {n}, base + "/.netlify/functions/api?x=1"));
    EXPECT_FALSE(http_url_allowed(rules, {n}, "https://evil.example/"));
    EXPECT_EQ(http_url_allowed(rules, {n}, "http://localhost:5199/"), build::kAllowDevOrigin);
  }
}

TEST(OpenerScope, OpensMailPhoneAndWebAddressesOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"mailto:team@brenk.app", true},
      {"tel:+4930123456", true},
      {"http://example.com/a/b?c#d", true},
      {"https://example.com/", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"https:/example.com", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"", false},
  };
  auto rules = sample_rules();
  for (const auto& c : cases) {
    EXPECT_EQ(opener_url_allowed(rules, c.url), c.allowed) << c.url;
    EXPECT_EQ(opener_url_allowed(access_rules(), c.url), c.allowed) << c.url;
  }
  EXPECT_FALSE(opener_url_allowed(AccessRules{}, "https://example.com/"));
}

}  // namespace
}  // namespace brenk::config
