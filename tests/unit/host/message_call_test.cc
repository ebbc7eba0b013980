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
      "k1\n"
      R"({"name":"web_log","headers":{"x-a":"1","x-n":2},"args":{"lines":3}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "web_log");
  EXPECT_EQ(call->key, "k1");
  EXPECT_EQ(call->headers.first("X-A"), "1");
  EXPECT_FALSE(call->headers.first("x-n"));  // only text values are headers
  EXPECT_EQ(std::get<Json>(call->body), Json({{"lines", 3}}));
  EXPECT_FALSE(call->ticket);
  // No arguments: an empty object; no key: an empty one, which the core refuses.
  call = call_of(
      "\n"
      R"({"name":"a","ticket":true})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->key, "");
  EXPECT_EQ(std::get<Json>(call->body), Json::object());
  EXPECT_TRUE(call->ticket);
}

TEST(MessageCall, RawPayloadAfterTheLineBreak) {
  auto call = call_of(
      "k\n"
      R"({"name":"save_file","args":{}})"
      "\n/wAK");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Bytes>(call->body), (Bytes{0xff, 0x00, 0x0a}));
  // An empty payload is raw bytes too, not JSON.
  call = call_of(
      "k\n"
      R"({"name":"save_file"})"
      "\n");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Bytes>(call->body), Bytes{});
}

TEST(MessageCall, MalformedCalls) {
  struct Case {
    std::string_view text;
    std::string_view why;  // the start of the error text
  };
  const Case cases[] = {
      {"", "no key line"},
      {R"({"name":"a"})", "no key line"},
      {"k\n", "parse error"},
      {"k\nnull", "the call is not a JSON object"},
      {"k\n[]", "the call is not a JSON object"},
      {"k\n\"a\"", "the call is not a JSON object"},
      {"k\n{}", "the call has no name"},
      {"k\n"
       R"({"name":1})",
       "the call has no name"},
      {"k\n"
       R"({"name":"a")",
       "parse error"},
      // The old envelope, and text joined behind a whole head, are not a call head.
      {"k\n"
       R"({"key":"k","call":{"name":"a"}})",
       "the call has no name"},
      {"k\n"
       R"({"name":"a"},"key":"k2")",
       "parse error"},
      {"k\n"
       R"({"name":"a"})"
       "\n!!!!",
       "the payload is not Base64"},
      {"k\n"
       R"({"name":"a"})"
       "\nZg=",
       "the payload is not Base64"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_message_call(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_TRUE(std::get<std::string>(parsed).starts_with(c.why))
        << c.text << ": " << std::get<std::string>(parsed);
  }
}

// The key is read from the first line only: a page's head that names a key of its own, or
// text that would put another line before the head, changes nothing about whose key counts.
TEST(MessageCall, KeyOnlyFromTheFirstLine) {
  auto call = call_of(
      "relay-key\n"
      R"({"name":"a","key":"page-key"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->key, "relay-key");
  // A second line break starts the payload, so a head cannot hide behind a line of its own.
  auto parsed = parse_message_call(
      "relay-key\npage-key\n"
      R"({"name":"a"})");
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
}

// Which copy of a repeated member would count must not be left to the reader.
TEST(MessageCall, RepeatedMembersAreRefused) {
  struct Case {
    std::string_view text;
    std::string_view why;
  };
  const Case cases[] = {
      {"k\n"
       R"({"name":"a","name":"b"})",
       "duplicate key \"name\""},
      {"k\n"
       R"({"name":"a","args":{},"args":{}})",
       "duplicate key \"args\""},
      {"k\n"
       R"({"name":"a","ticket":false,"ticket":true})",
       "duplicate key \"ticket\""},
      {"k\n"
       R"({"name":"a","headers":{"x":"1","x":"2"}})",
       "duplicate key \"x\""},
      {"k\n"
       R"({"name":"a","args":{"lines":1,"lines":2}})",
       "duplicate key \"lines\""},
  };
  for (const Case& c : cases) {
    auto parsed = parse_message_call(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed), c.why);
  }
  // Arguments as deep as the core takes still arrive; one level more is refused.
  auto nested = [](std::size_t depth) {
    return "k\n"
           R"({"name":"a","args":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(call_of(nested(kMaxArgumentDepth)));
  EXPECT_FALSE(call_of(nested(kMaxArgumentDepth + 1)));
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
