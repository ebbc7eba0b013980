#include "host/message_call.h"

#include <gtest/gtest.h>

#include "host/host_core.h"

namespace brenk::host {
namespace {

// The call, or none when the text is refused.
std::optional<MessageCall> call_of(std::string_view text) {
  auto parsed = parse_message_call(text);
  if (auto* call = std::get_if<MessageCall>(&parsed)) return std::move(*call);
  return std::nullopt;
}

TEST(MessageCall, JsonCall) {
  auto call = call_of(
      R"({"key":"k1","call":{"name":"web_log","headers":{"x-a":"1","x-n":2},"args":{"lines":3}}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "web_log");
  EXPECT_EQ(call->key, "k1");
  EXPECT_EQ(call->headers.first("X-A"), "1");
  EXPECT_FALSE(call->headers.first("x-n"));  // only text values are headers
  EXPECT_EQ(std::get<Json>(call->body), Json({{"lines", 3}}));
  // No arguments: an empty object.
  EXPECT_EQ(std::get<Json>(call_of(R"({"call":{"name":"a"}})")->body), Json::object());
}

TEST(MessageCall, RawPayloadAfterTheLineBreak) {
  auto call = call_of(R"({"key":"k","call":{"name":"save_file","args":{}}})"
                      "\n/wAK");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Bytes>(call->body), (Bytes{0xff, 0x00, 0x0a}));
  // An empty payload is raw bytes too, not JSON.
  call = call_of(R"({"call":{"name":"save_file"}})"
                 "\n");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Bytes>(call->body), Bytes{});
}

TEST(MessageCall, MalformedCalls) {
  for (std::string_view bad :
       {"", "null", "[]", "{}", R"({"name":"a"})", R"({"call":"a"})", R"({"call":{"name":1}})",
        R"({"call":{"name":"a"})", "{\"call\":{\"name\":\"a\"}}\n!!!!",
        "{\"call\":{\"name\":\"a\"}}\nZg=", "\n"}) {
    EXPECT_FALSE(call_of(bad)) << bad;
  }
}

// Whatever the page's text holds, the message the relay writes has each member once; a repeat
// means a text was joined in, and which copy would count must not be left to the reader.
TEST(MessageCall, RepeatedMembersAreRefused) {
  struct Case {
    std::string_view text;
    std::string_view why;
  };
  const Case cases[] = {
      {R"({"key":"k","call":{"name":"a"},"key":"k2"})", "duplicate key \"key\""},
      {R"({"key":"k","call":{"name":"a"},"call":{"name":"b"}})", "duplicate key \"call\""},
      {R"({"key":"k","call":{"name":"a","name":"b"}})", "duplicate key \"name\""},
      {R"({"key":"k","call":{"name":"a","headers":{"x":"1","x":"2"}}})", "duplicate key \"x\""},
      {R"({"key":"k","call":{"name":"a","args":{"lines":1,"lines":2}}})",
       "duplicate key \"lines\""},
  };
  for (const Case& c : cases) {
    auto parsed = parse_message_call(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed), c.why);
  }
  // Arguments as deep as the core takes still arrive.
  std::string deep = R"({"key":"k","call":{"name":"a","args":)" +
                     std::string(kMaxArgumentDepth, '[') + std::string(kMaxArgumentDepth, ']') +
                     "}}";
  EXPECT_TRUE(call_of(deep));
}

TEST(MessageCall, Replies) {
  EXPECT_EQ(message_reply(Json{{"ok", true}}), R"(j{"ok":true})");
  EXPECT_EQ(message_reply(Json(nullptr)), "jnull");
  EXPECT_EQ(message_reply(OrderedJson{{"b", 1}, {"a", 2}}), R"(j{"b":1,"a":2})");
  EXPECT_EQ(message_reply(Bytes{0xff, 0x00, 0x0a}), "b/wAK");
  EXPECT_EQ(message_reply(Bytes{}), "b");
  EXPECT_EQ(message_reply(error_answer("Command x not found")), R"(e"Command x not found")");
  // Invalid UTF-8 in a JSON answer becomes U+FFFD instead of failing the reply.
  EXPECT_EQ(message_reply(Json("a\xff")), "j\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace brenk::host
