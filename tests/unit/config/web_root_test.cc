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

TEST(Utf8, RejectsMalformedText) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xf0\x9f\x8e\xb8"));
  for (const char* bad : {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace brenk::config
