#include "owner_key/email.h"

#include <gtest/gtest.h>

namespace brenk::owner_key {
namespace {

TEST(NormaliseEmail, TrimsUnicodeWhiteSpaceAndLowerCasesEveryLetter) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Admin@Example.COM\t\n", "admin@example.com"},
      // No-break space, em space, ideographic space, line separator, next line.
      {"\u00a0\u2003ÄDMIN@BÜCHER.de\u3000\u2028\u0085", "ädmin@bücher.de"},
      {"ПОЧТА@ПРИМЕР.РФ", "почта@пример.рф"},
      // Each character by its own mapping: no final-sigma form.
      {"ΣΊΣΥΦΟΣ@X.GR", "σίσυφοσ@x.gr"},
      // The dotted capital I maps to two characters.
      {"İNCE@X.TR", "i\u0307nce@x.tr"},
      {"ǅemal@x", "ǆemal@x"},
      // Inside the address, and characters that are no White_Space, stay.
      {"a b@c", "a b@c"},
      {"\u200bx@y\u200b", "\u200bx@y\u200b"},
      {"not an address", "not an address"},
      {"", ""},
      {" \u00a0\u3000 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_email(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace brenk::owner_key
