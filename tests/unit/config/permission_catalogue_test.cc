/*
 * Pins the exact shape of the permission catalogue: the entry keys in order, the numbers of
 * commands, permissions and default-set members, and the naming rule that pairs each command's
 * allow- and deny- permissions. find_plugin_permissions looks up an entry by key, and entry.find
 * looks up a permission within one entry. The tests require both to return the addresses of the
 * same elements the catalogue holds. "core" has no permissions of its own, and its default set
 * names other entries' default sets.
 */
#include "config/permission_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace brenk::config {
namespace {

// Copies a TextList into strings so whole lists can be compared with EXPECT_EQ.
std::vector<std::string> texts(TextList list) { return {list.begin(), list.end()}; }

// Command names use underscores and identifiers use dashes: "brenk_version" becomes
// "brenk-version", giving "allow-brenk-version".
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

TEST(PermissionCatalogue, HasItsExactSize) {
  auto catalogue = permission_catalogue();
  std::size_t commands = 0, permissions = 0, sets = 0, members = 0, scoped = 0;
  for (const auto& entry : catalogue) {
    permissions += entry.permissions.size();
    for (const auto& p : entry.permissions) {
      // Commands are counted only through allow- permissions, so each command is counted once
      // rather than once more for its deny- twin.
      if (p.identifier.starts_with("allow-")) commands += p.commands_allowed.size();
      if (p.scope_allowed || p.scope_denied) ++scoped;
    }
    ASSERT_TRUE(entry.default_set) << entry.key;
    ++sets;
    members += entry.default_set->permissions.size();
    EXPECT_TRUE(entry.permission_sets.empty()) << entry.key;
  }
  // The 365 permissions are the per-entry counts below summed; all but the one scoped permission
  // come in allow/deny pairs, so (365 - 1) / 2 = 182 commands, and the default sets sum to 118
  // members.
  EXPECT_EQ(catalogue.size(), 15u);
  EXPECT_EQ(commands, 182u);
  EXPECT_EQ(permissions, 365u);
  EXPECT_EQ(sets, 15u);
  EXPECT_EQ(members, 118u);
  EXPECT_EQ(scoped, 1u);
}

// Entries must come in this key order, and find_plugin_permissions must return the address of the
// same element, not of a copy.
TEST(PermissionCatalogue, EntriesInKeyOrderWithTheirCommandAndDefaultCounts) {
  struct Expected {
    const char* key;
    std::size_t permissions, default_members;
  };
  const Expected expected[] = {
      {"core", 0, 9},           {"core:app", 32, 8},   {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},
      {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
      {"core:window", 158, 28}, {"http", 10, 5},       {"opener", 7, 3},
      {"process", 4, 2},        {"updater", 8, 4},     {"window-state", 6, 3},
  };
  auto catalogue = permission_catalogue();
  ASSERT_EQ(catalogue.size(), std::size(expected));
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].key, expected[i].key);
    EXPECT_EQ(catalogue[i].permissions.size(), expected[i].permissions) << expected[i].key;
    EXPECT_EQ(catalogue[i].default_set->permissions.size(), expected[i].default_members)
        << expected[i].key;
    EXPECT_EQ(catalogue[i].default_set->identifier, "default");
    EXPECT_EQ(catalogue[i].default_set->description, "");
    EXPECT_EQ(find_plugin_permissions(expected[i].key), &catalogue[i]);
  }
}

TEST(PermissionCatalogue, EveryCommandHasItsAllowAndDenyPairAndDefaultsNeverDeny) {
  for (const auto& entry : permission_catalogue()) {
    // Within each entry identifiers rise strictly, so none repeats.
    for (std::size_t i = 1; i < entry.permissions.size(); ++i)
      EXPECT_LT(entry.permissions[i - 1].identifier, entry.permissions[i].identifier) << entry.key;
    for (const auto& p : entry.permissions) {
      EXPECT_EQ(entry.find(p.identifier), &p);
      // "allow-default-urls" carries a scope instead of a command and is checked in its own test.
      if (p.identifier == "allow-default-urls") continue;
      ASSERT_EQ(p.commands_allowed.size() + p.commands_denied.size(), 1u) << p.identifier;
      EXPECT_FALSE(p.scope_allowed || p.scope_denied) << p.identifier;
      bool allow = !p.commands_allowed.empty();
      auto command = allow ? p.commands_allowed[0] : p.commands_denied[0];
      // An identifier is its prefix plus the dashed command name, and the opposite prefix must
      // exist for the same command.
      EXPECT_EQ(p.identifier, (allow ? "allow-" : "deny-") + dashed(command));
      EXPECT_NE(entry.find((allow ? "deny-" : "allow-") + dashed(command)), nullptr)
          << p.identifier;
    }
    for (auto member : entry.default_set->permissions) {
      EXPECT_FALSE(member.starts_with("deny-")) << entry.key << " " << member;
      // The members of "core" name other entries' default sets, not permissions of its own, so
      // they are not looked up here.
      if (entry.key != "core") {
        EXPECT_NE(entry.find(member), nullptr) << entry.key << " " << member;
      }
    }
  }
}

// Each member ends in ":default", and cutting at the last ':' gives the entry key, so
// "core:app:default" would lead to "core:app"; commands are collected as "key|command", so one
// name in two entries counts twice, and 92 distinct pairs must result.
TEST(PermissionCatalogue, CoreGathersTheNineCoreDefaultSetsOf92Commands) {
  const auto* core = find_plugin_permissions("core");
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->permissions.empty());
  std::set<std::string> commands;
  for (auto member : core->default_set->permissions) {
    ASSERT_TRUE(member.ends_with(":default")) << member;
    const auto* entry = find_plugin_permissions(member.substr(0, member.rfind(':')));
    ASSERT_NE(entry, nullptr) << member;
    for (auto id : entry->default_set->permissions)
      for (auto c : entry->find(id)->commands_allowed)
        commands.insert(std::string(entry->key) + "|" + std::string(c));
  }
  EXPECT_EQ(core->default_set->permissions.size(), 9u);
  EXPECT_EQ(commands.size(), 92u);
}

TEST(PermissionCatalogue, Lookups) {
  // Identifier order puts "allow-close" before "deny-close".
  const auto* resources = find_plugin_permissions("core:resources");
  ASSERT_NE(resources, nullptr);
  ASSERT_EQ(resources->permissions.size(), 2u);
  EXPECT_EQ(resources->permissions[0].identifier, "allow-close");
  EXPECT_EQ(resources->permissions[1].identifier, "deny-close");
  EXPECT_EQ(texts(resources->default_set->permissions), std::vector<std::string>{"allow-close"});

  // Near-miss keys, an empty key and an unknown identifier all give null.
  EXPECT_EQ(find_plugin_permissions("window"), nullptr);
  EXPECT_EQ(find_plugin_permissions("core:windows"), nullptr);
  EXPECT_EQ(find_plugin_permissions(""), nullptr);
  EXPECT_EQ(find_plugin_permissions("core:window")->find("allow-nothing"), nullptr);

  const auto* app = find_plugin_permissions("core:app");
  ASSERT_NE(app->find("allow-brenk-version"), nullptr);
  EXPECT_EQ(texts(app->find("allow-brenk-version")->commands_allowed),
            std::vector<std::string>{"brenk_version"});
  // Pins the member's place within the default set, not only its presence.
  EXPECT_EQ(app->default_set->permissions[2], "allow-brenk-version");
}

// "allow-default-urls" sorts first among opener's identifiers; it names no command, only four
// allowed scope patterns, and it is the last member of the default set.
TEST(PermissionCatalogue, OpenerDefaultUrlsIsTheOneScopedPermission) {
  const auto* opener = find_plugin_permissions("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->permissions[0].identifier, "allow-default-urls");
  const auto* urls = opener->find("allow-default-urls");
  EXPECT_TRUE(urls->commands_allowed.empty());
  EXPECT_TRUE(urls->commands_denied.empty());
  ASSERT_TRUE(urls->scope_allowed);
  EXPECT_EQ(texts(*urls->scope_allowed),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_FALSE(urls->scope_denied);
  EXPECT_EQ(texts(opener->default_set->permissions),
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  EXPECT_NE(opener->find("allow-open-path"), nullptr);
}

}  // namespace
}  // namespace brenk::config
