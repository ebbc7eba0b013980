#include "common/strict_json.h"

#include <gtest/gtest.h>

namespace brenk {
namespace {

using Json = nlohmann::json;

// Only the top object and the objects in its "list" are checked.
bool top_and_list(const std::vector<std::string>& path) {
  return path.empty() || (path.size() == 2 && path[0] == "list" && path[1] == "[]");
}

TEST(StrictJson, ValuesAndRefusals) {
  struct Case {
    std::string_view text;
    std::variant<Json, std::string> want;
  };
  const Case cases[] = {
      {R"( {"a":[1,-2,3.5,"x",true,null,{}],"b":{"c":[]}} )",
       Json::parse(R"({"a":[1,-2,3.5,"x",true,null,{}],"b":{"c":[]}})")},
      {R"("text")", Json("text")},
      {R"([{"k":1},{"k":2}])", Json::parse(R"([{"k":1},{"k":2}])")},
      // Unchecked objects keep the later member.
      {R"({"other":{"k":1,"k":2}})", Json::parse(R"({"other":{"k":2}})")},
      {R"({"other":{"k":{"deep":1},"k":[2]}})", Json::parse(R"({"other":{"k":[2]}})")},
      {R"({"k":1,"k":2})", std::string("duplicate key \"k\"")},
      {R"({"list":[{"a":1},{"b":1,"b":2}]})", std::string("duplicate key \"b\"")},
      {"[[[1]]]", Json::parse("[[[1]]]")},
      {"[[[[1]]]]", std::string("nested too deeply")},
      {R"({"a":{"b":{"c":{}}}})", std::string("nested too deeply")},
      {"{} x", std::string("parse error at line 1, column 4: syntax error while parsing value - "
                           "invalid literal; last read: '{} x'; "
                           "expected end of input")},
      {"", std::string("parse error at line 1, column 1: syntax error while parsing value - "
                       "unexpected end of input; expected "
                       "'[', '{', or a literal")},
  };
  for (const Case& c : cases) {
    auto got = parse_json_strict(c.text, top_and_list, 3);
    if (auto* want = std::get_if<Json>(&c.want)) {
      ASSERT_TRUE(std::holds_alternative<Json>(got)) << c.text << ": " << std::get<1>(got);
      EXPECT_EQ(std::get<Json>(got), *want) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
      EXPECT_EQ(std::get<std::string>(got), std::get<std::string>(c.want)) << c.text;
    }
  }
}

// The whole text must be one value: nothing after it but white space, and no NUL anywhere (the
// library's own reader takes a NUL for the end of the text).
TEST(StrictJson, TheWholeTextIsOneValue) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::variant<Json, std::string> want;
  };
  const Case cases[] = {
      {"{\"a\":1}"sv, Json{{"a", 1}}},
      {" \t\r\n{\"a\":1} \t\r\n"sv, Json{{"a", 1}}},
      // A NUL after the value, inside it, inside a string, alone, or as the white space around it.
      {"{\"a\":1}\0anything"sv, std::string("a NUL byte at offset 7 of the text")},
      {"{\"a\":1}\0"sv, std::string("a NUL byte at offset 7 of the text")},
      {"{\"a\":1}\0{\"a\":2}"sv, std::string("a NUL byte at offset 7 of the text")},
      {"{\"a\":\0 1}"sv, std::string("a NUL byte at offset 5 of the text")},
      {"{\"a\":\"x\0y\"}"sv, std::string("a NUL byte at offset 7 of the text")},
      {"\0"sv, std::string("a NUL byte at offset 0 of the text")},
      {"\0{\"a\":1}"sv, std::string("a NUL byte at offset 0 of the text")},
      {"[1,2]\0]"sv, std::string("a NUL byte at offset 5 of the text")},
      // An escaped NUL is text like any other.
      {R"({"a":"x\u0000y"})", Json{{"a", std::string("x\0y", 3)}}},
      // Text after the value.
      {"{\"a\":1}{\"a\":2}"sv,
       std::string("parse error at line 1, column 8: syntax error while "
                   "parsing value - unexpected '{'; expected end of input")},
      {"1 2"sv, std::string("parse error at line 1, column 3: syntax error while parsing value - "
                            "unexpected number literal; expected end of input")},
      {"{\"a\":1},"sv, std::string("parse error at line 1, column 8: syntax error while "
                                   "parsing value - unexpected ','; expected end of input")},
  };
  for (const Case& c : cases) {
    auto got = parse_json_strict(c.text, top_and_list);
    std::string shown(c.text);
    if (auto* want = std::get_if<Json>(&c.want)) {
      ASSERT_TRUE(std::holds_alternative<Json>(got)) << shown << ": " << std::get<1>(got);
      EXPECT_EQ(std::get<Json>(got), *want) << shown;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << shown;
      EXPECT_EQ(std::get<std::string>(got), std::get<std::string>(c.want)) << shown;
    }
  }
}

// The checker sees the keys down to each object, "[]" for array elements.
TEST(StrictJson, PathsGivenToTheChecker) {
  std::vector<std::vector<std::string>> seen;
  auto parsed = parse_json_strict(R"({"a":{"b":[{"c":{}}]},"d":{}})", [&](const auto& path) {
    seen.push_back(path);
    return true;
  });
  ASSERT_TRUE(std::holds_alternative<Json>(parsed));
  const std::vector<std::vector<std::string>> want = {
      {}, {"a"}, {"a", "b", "[]"}, {"a", "b", "[]", "c"}, {"d"}};
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace brenk
