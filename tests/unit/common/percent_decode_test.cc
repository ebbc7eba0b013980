#include "common/percent_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brenk {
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

}  // namespace
}  // namespace brenk
