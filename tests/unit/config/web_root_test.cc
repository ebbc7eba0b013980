#include "config/web_root.h"

#include <gtest/gtest.h>

namespace brenk::config {
namespace {

struct RootCase {
  FolderRule rule;
  std::optional<std::string> home;
  std::optional<std::string> xdg;
  const char* expected;
};

TEST(WebBundleRoot, FollowsTheFolderRules) {
  const RootCase cases[] = {
      {FolderRule::MacOS, "/Users/ann", std::nullopt,
       "/Users/ann/Library/Application Support/id.x/web"},
      {FolderRule::MacOS, std::nullopt, std::nullopt, "/tmp/Library/Application Support/id.x/web"},
      {FolderRule::MacOS, std::string("/Users/\xff"), std::nullopt,
       "/tmp/Library/Application Support/id.x/web"},
      {FolderRule::MacOS, "/Users/ann", "/elsewhere",
       "/Users/ann/Library/Application Support/id.x/web"},
      {FolderRule::Linux, "/home/ann", std::nullopt, "/home/ann/.local/share/id.x/web"},
      {FolderRule::Linux, "/home/ann", "/data", "/data/id.x/web"},
      {FolderRule::Linux, "/home/ann", "", "/home/ann/.local/share/id.x/web"},
      {FolderRule::Linux, "/home/ann", "relative/dir", "/home/ann/.local/share/id.x/web"},
      {FolderRule::Linux, std::nullopt, std::nullopt, "/tmp/.local/share/id.x/web"},
      {FolderRule::Linux, std::string("/home/\xc3"), std::nullopt, "/tmp/.local/share/id.x/web"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_bundle_root(c.rule, "id.x", c.home, c.xdg).string(), c.expected);
  }
}

}  // namespace
}  // namespace brenk::config
