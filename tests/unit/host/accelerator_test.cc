/*
 * Checks how parse_accelerator reads menu shortcut text into modifier flags and a key, and that
 * both bridge scripts embed the key and allowed origins as string literals behind an origin check.
 */
#include "host/accelerator.h"

#include <gtest/gtest.h>

#include "host/bridge_script.h"

namespace brenk::host {
namespace {

TEST(Accelerator, MenuAccelerators) {
  struct Case {
    const char* text;
    bool control, shift, alt;
    const char* key;
  };
  // "CmdOrCtrl" and "Ctrl" both set control, and in "Ctrl++" the final '+' is the key itself.
  const Case cases[] = {
      {"CmdOrCtrl+R", true, false, false, "R"}, {"CmdOrCtrl+,", true, false, false, ","},
      {"CmdOrCtrl+[", true, false, false, "["}, {"CmdOrCtrl+Shift+Alt+F5", true, true, true, "F5"},
      {"Ctrl++", true, false, false, "+"},      {"F11", false, false, false, "F11"},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a->control, c.control) << c.text;
    EXPECT_EQ(a->shift, c.shift) << c.text;
    EXPECT_EQ(a->alt, c.alt) << c.text;
    EXPECT_EQ(a->key, c.key) << c.text;
  }
  // An empty text, an unknown modifier and a trailing '+' with no key are all refused.
  for (const char* bad : {"", "Hyper+R", "CmdOrCtrl+"}) EXPECT_FALSE(parse_accelerator(bad)) << bad;
}

TEST(BridgeScript, KeyAndOriginsGoInAsLiterals) {
  const std::vector<std::string> origins{"brenk://localhost", "http://localhost:5199"};
  // The key holds quote-sensitive characters and the text "@ORIGINS@", so it must appear literally
  // rather than be treated as a placeholder, and no "@KEY@" placeholder may remain.
  for (const std::string& script :
       {bridge_script("ab.-:+=^!/*?&<>()[]{@ORIGINS@", origins),
        bridge_relay_script("ab.-:+=^!/*?&<>()[]{@ORIGINS@", origins)}) {
    EXPECT_NE(script.find("const KEY = \"ab.-:+=^!/*?&<>()[]{@ORIGINS@\";"), std::string::npos);
    // The origin check comes before the key.
    auto check = script.find(
        "!([\"brenk://localhost\",\"http://localhost:5199\"]).includes(location.origin)");
    EXPECT_LT(check, script.find("const KEY"));
    EXPECT_EQ(script.find("@KEY@"), std::string::npos);
  }
  EXPECT_EQ(own_page_patterns(origins),
            (std::vector<std::string>{"brenk://localhost/*", "http://localhost:5199/*"}));
}

}  // namespace
}  // namespace brenk::host
