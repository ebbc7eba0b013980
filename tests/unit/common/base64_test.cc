#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brenk {
namespace {

TEST(Base64, KnownTextsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x3e", 4), "//4APg=="},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(base64::encode(plain), text) << text;
    EXPECT_EQ(base64::decode(text), plain) << text;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256 * 3 + 2; ++i) all.push_back(static_cast<char>(i * 7 + i / 256));
  EXPECT_EQ(base64::decode(base64::encode(all)), all);
}

TEST(Base64, RefusesWhatIsNotExactBase64) {
  for (std::string_view bad : {"Zg", "Zg=", "Zm9", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v", "Z===",
                               "====", "Zg==Zm9v", "Zh==", "Zm9=", "Zm=v", "Zm9vY\xc3\xa9="}) {
    EXPECT_FALSE(base64::decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace brenk
