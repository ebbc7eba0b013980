#include "shell/text_helpers.h"

#include <gtest/gtest.h>

namespace brenk::shell {
namespace {

TEST(PercentDecode, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b", "a b"},
      {"a+b", "a+b"},
      {"%2F%2f", "//"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%C3%A9", "\xc3\xa9"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%E2%82", "\xEF\xBF\xBD"},
      {"%E2%82x", "\xEF\xBF\xBDx"},
      {"%25%32%30", "%20"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(HeaderText, VisibleAsciiAndTabOnly) {
  host::Headers h;
  h.add("X-Ok", "a b\tc~");
  h.add("x-ok", "second");
  h.add("x-ctl", "a\nb");
  h.add("x-high", "caf\xc3\xa9");
  h.add("x-del", "a\x7f");
  EXPECT_EQ(header_text(h, "x-OK"), "a b\tc~");
  EXPECT_EQ(header_text(h, "x-ctl"), std::nullopt);
  EXPECT_EQ(header_text(h, "x-high"), std::nullopt);
  EXPECT_EQ(header_text(h, "x-del"), std::nullopt);
  EXPECT_EQ(header_text(h, "x-missing"), std::nullopt);
}

}  // namespace
}  // namespace brenk::shell
