#include "common/utf8.h"

#include <gtest/gtest.h>

namespace brenk::utf8 {
namespace {

TEST(Utf8, ValidityFollowsTheStandard) {
  EXPECT_TRUE(valid("plain \xc3\xa9 \xf0\x9f\x8e\xb8"));
  EXPECT_TRUE(valid(""));
  for (const char* bad :
       {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xff"}) {
    EXPECT_FALSE(valid(bad)) << bad;
  }
}

TEST(Utf8, LossyReplacesEachBrokenSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xc3\xa9", "ok \xc3\xa9"},
      {"\xff", "\xEF\xBF\xBD"},
      {"\xe2\x82x", "\xEF\xBF\xBDx"},
      {"\xf0\x9f\x8e", "\xEF\xBF\xBD"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lossy(in), out);
}

TEST(Utf8, CutsByCharactersNotBytes) {
  std::string detail;
  for (int i = 0; i < 2000; ++i) detail += "\xc3\xa9";  // 2,000 two-byte characters
  EXPECT_EQ(cut_chars(detail, 1500).size(), 3000u);
  EXPECT_EQ(cut_chars("abc", 1500), "abc");
  EXPECT_EQ(cut_chars("a\xf0\x9f\x8e\xb8z", 2), "a\xf0\x9f\x8e\xb8");
  EXPECT_EQ(decode("\xe2\x82\xac").first, U'\u20ac');
}

}  // namespace
}  // namespace brenk::utf8
