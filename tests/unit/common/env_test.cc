#include "common/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace brenk::env {
namespace {

TEST(EnvSwitch, OnlyExactlyOne) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"true", false}, {"1 ", false}, {"", false}, {"01", false}};
  for (const auto& [value, on] : cases) {
    setenv("BRENK_TEST_SWITCH", value, 1);
    EXPECT_EQ(switch_on("BRENK_TEST_SWITCH"), on) << value;
  }
  unsetenv("BRENK_TEST_SWITCH");
  EXPECT_FALSE(switch_on("BRENK_TEST_SWITCH"));
}

}  // namespace
}  // namespace brenk::env
