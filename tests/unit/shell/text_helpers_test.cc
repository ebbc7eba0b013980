/*
 * header_text finds a header by name in any case and returns the first stored value. It returns
 * nullopt when no such header exists, or when the value holds anything other than visible ASCII,
 * space and tab, including control bytes, DEL and bytes above ASCII.
 */
#include "shell/text_helpers.h"

#include <gtest/gtest.h>

namespace brenk::shell {
namespace {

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
