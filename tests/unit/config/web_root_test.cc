#include "config/web_root.h"

#include <gtest/gtest.h>

namespace brenk::config {
namespace {

struct RootCase {
  const char* home;
  std::optional<std::string> xdg;
  const char* expected;
};

TEST(WebBundleRoot, FollowsTheFolderRules) {
  const RootCase cases[] = {
      {"/Users/ann", std::nullopt, "/Users/ann/.local/share/id.x/web"},
      {"/Users/ann", "/elsewhere", "/elsewhere/id.x/web"},
      {"/home/ann", std::nullopt, "/home/ann/.local/share/id.x/web"},
      {"/home/ann", "/data", "/data/id.x/web"},
      {"/home/ann", "", "/home/ann/.local/share/id.x/web"},
      {"/home/ann", "relative/dir", "/home/ann/.local/share/id.x/web"},
      {"/home/ann", std::string("/data/\xff"), "/home/ann/.local/share/id.x/web"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_bundle_root("id.x", c.home, c.xdg).string(), c.expected);
  }
}

struct HomeCase {
  std::optional<std::string> home;
  std::optional<std::string> account;
  const char* expected;
  bool temporary;
};

// A missing or unreadable HOME falls to the account's home; "/tmp" only when that fails too,
// and then a folder of this user's own rather than one that all users share.
TEST(WebBundleRoot, ChoosesTheHomeFolder) {
  const HomeCase cases[] = {
      {"/home/ann", "/home/acct", "/home/ann", false},
      {std::nullopt, "/home/acct", "/home/acct", false},
      {std::string("/home/\xc3"), "/home/acct", "/home/acct", false},
      {std::nullopt, std::nullopt, "/tmp/id.x-1000", true},
      {std::string("/home/\xff"), std::string("/home/\xff"), "/tmp/id.x-1000", true},
  };
  for (const auto& c : cases) {
    platform::HomeFolder home = platform::choose_home(c.home, c.account, "id.x", 1000);
    EXPECT_EQ(home.path.string(), c.expected);
    EXPECT_EQ(home.temporary, c.temporary) << c.expected;
  }
}

}  // namespace
}  // namespace brenk::config
