#include "host/message_call.h"

#include <gtest/gtest.h>

namespace brenk::host {
namespace {

TEST(MessageCall, JsonCall) {
  auto call = parse_message_call(
      R"({"key":"k1","call":{"name":"web_log","headers":{"x-a":"1","x-n":2},"args":{"lines":3}}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "web_log");
  EXPECT_EQ(call->key, "k1");
  EXPECT_EQ(call->headers.first("X-A"), "1");
  EXPECT_FALSE(call->headers.first("x-n"));  // only text values are headers
  EXPECT_EQ(std::get<Json>(call->body), Json({{"lines", 3}}));
  // No arguments: an empty object.
  EXPECT_EQ(std::get<Json>(parse_message_call(R"({"call":{"name":"a"}})")->body), Json::object());
}

TEST(MessageCall, RawPayloadAfterTheLineBreak) {
  auto call = parse_message_call(R"({"key":"k","call":{"name":"save_file","args":{}}})"
                                 "\n/wAK");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Bytes>(call->body), (Bytes{0xff, 0x00, 0x0a}));
  // An empty payload is raw bytes too, not JSON.
  call = parse_message_call(R"({"call":{"name":"save_file"}})"
                            "\n");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Bytes>(call->body), Bytes{});
}

TEST(MessageCall, MalformedCalls) {
  for (std::string_view bad :
       {"", "null", "[]", "{}", R"({"name":"a"})", R"({"call":"a"})", R"({"call":{"name":1}})",
        R"({"call":{"name":"a"})", "{\"call\":{\"name\":\"a\"}}\n!!!!",
        "{\"call\":{\"name\":\"a\"}}\nZg=", "\n"}) {
    EXPECT_FALSE(parse_message_call(bad)) << bad;
  }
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
