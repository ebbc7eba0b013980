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
  EXPECT_FALSE(call->keepalive);
  // No arguments: an empty object; no key: an empty one, which the core refuses.
  call = call_of(
      "\n"
      R"({"name":"a","ticket":true,"keepalive":true})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->key, "");
  EXPECT_EQ(std::get<Json>(call->body), Json::object());
  EXPECT_TRUE(call->ticket);
  EXPECT_TRUE(call->keepalive);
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

// The text is read whole: a NUL anywhere in it (which a reader of C strings would take for its end)
// makes it a malformed call, not the call before the NUL.
TEST(MessageCall, ANulAnywhereIsMalformed) {
  const std::string call =
      "k\n"
      R"({"name":"echo","headers":{},"args":{"a":1}})";
  ASSERT_TRUE(call_of(call));
  const std::string texts[] = {
      call + '\0' + R"({"junk")",
      call + '\0',
      std::string("k") + '\0' + "\n" + R"({"name":"echo"})",
      "k\n"
      R"({"name":"echo","args":{"a":)" +
          std::string(1, '\0') + "1}}",
      "k\n"
      R"({"name":"save_file"})"
      "\n/w" +
          std::string(1, '\0') + "AK",
  };
  for (const std::string& text : texts) {
    auto parsed = parse_message_call(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    EXPECT_EQ(std::get<std::string>(parsed), "the call holds a NUL") << text;
  }
}

TEST(MessageCall, CallId) {
  auto call = call_of(
      "k\n"
      R"({"name":"a","id":"p1x.7"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, "p1x.7");
  call = call_of(
      "k\n"
      R"({"name":"a"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, "");
  auto parsed = parse_message_call(
      "k\n"
      R"({"name":"a","id":7})");
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), "the call id is not text");
  parsed = parse_message_call(
      "k\n"
      R"({"name":"a","id":"p.1","id":"p.2"})");
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), "duplicate key \"id\"");
}

// Every way in reads a call's arguments with the same strict reader: the arguments inside a
// message call's head, and the JSON body of a call over the scheme, take and refuse the same texts.
TEST(CallArguments, EveryWayInReadsTheSameTexts) {
  struct Case {
    std::string args;
    std::optional<Json> want;  // none: refused
  };
  const Case cases[] = {
      {R"({"a":1})", Json{{"a", 1}}},
      {R"({"a":1,"b":{"c":[1,{"d":null}]}})", Json::parse(R"({"a":1,"b":{"c":[1,{"d":null}]}})")},
      {R"([1,"zwei",null])", Json::parse(R"([1,"zwei",null])")},
      {R"("text")", Json("text")},
      {R"({"a":"x\u0000y"})", Json{{"a", std::string("x\0y", 3)}}},
      // Repeated members, at the top and further down.
      {R"({"a":1,"a":2})", std::nullopt},
      {R"({"a":1,"b":2,"a":1})", std::nullopt},
      {R"({"o":{"a":1,"a":2}})", std::nullopt},
      {R"([{"a":1,"a":2}])", std::nullopt},
      {R"({"l":[[{"k":{},"k":{}}]]})", std::nullopt},
      // A NUL inside or after the value.
      {std::string(R"({"a":1})") + '\0' + "anything", std::nullopt},
      {std::string(R"({"a":1})") + '\0', std::nullopt},
      {std::string(R"({"a":")") + '\0' + R"("})", std::nullopt},
      // Not JSON, or more than one value.
      {R"({"a":1)", std::nullopt},
      {R"({"a":1}{"a":2})", std::nullopt},
      {R"({"a":1} 2)", std::nullopt},
      // As deep as the core takes, and one level more.
      {std::string(kMaxArgumentDepth, '[') + std::string(kMaxArgumentDepth, ']'),
       Json::parse(std::string(kMaxArgumentDepth, '[') + std::string(kMaxArgumentDepth, ']'))},
      {std::string(kMaxArgumentDepth + 1, '[') + std::string(kMaxArgumentDepth + 1, ']'),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 60));
    auto by_message = parse_message_call(
        "k\n"
        R"({"name":"a","args":)" +
        c.args + "}");
    auto by_scheme = scheme_call_body("application/json", Bytes(c.args.begin(), c.args.end()));
    auto direct = parse_call_arguments(c.args);
    if (c.want) {
      ASSERT_TRUE(std::holds_alternative<MessageCall>(by_message))
          << std::get<std::string>(by_message);
      EXPECT_EQ(std::get<Json>(std::get<MessageCall>(by_message).body), *c.want);
      ASSERT_TRUE((std::holds_alternative<std::variant<Json, Bytes>>(by_scheme)))
          << std::get<std::string>(by_scheme);
      EXPECT_EQ(std::get<Json>(std::get<0>(by_scheme)), *c.want);
      ASSERT_TRUE(std::holds_alternative<Json>(direct));
    } else {
      EXPECT_TRUE(std::holds_alternative<std::string>(by_message));
      EXPECT_TRUE(std::holds_alternative<std::string>(by_scheme));
      EXPECT_TRUE(std::holds_alternative<std::string>(direct));
    }
  }
  // The same reason both ways.
  auto by_message = parse_message_call(
      "k\n"
      R"({"name":"a","args":{"a":1,"a":2}})");
  std::string text = R"({"a":1,"a":2})";
  auto by_scheme = scheme_call_body("application/json", Bytes(text.begin(), text.end()));
  EXPECT_EQ(std::get<std::string>(by_message), "duplicate key \"a\"");
  EXPECT_EQ(std::get<std::string>(by_scheme), "duplicate key \"a\"");
}

TEST(CallArguments, SchemeBodyByContentType) {
  std::string json = R"({"a":1,"a":2})";
  Bytes bytes(json.begin(), json.end());
  // Raw bytes are not read at all.
  auto raw = scheme_call_body("application/octet-stream", Bytes(bytes));
  ASSERT_TRUE((std::holds_alternative<std::variant<Json, Bytes>>(raw)));
  EXPECT_EQ(std::get<Bytes>(std::get<0>(raw)), bytes);
  // No body: no arguments.
  auto empty = scheme_call_body("application/json", Bytes{});
  ASSERT_TRUE((std::holds_alternative<std::variant<Json, Bytes>>(empty)));
  EXPECT_EQ(std::get<Json>(std::get<0>(empty)), Json::object());
  // Any other type is JSON, read strictly.
  for (const char* type : {"application/json", "text/plain;charset=UTF-8", ""}) {
    auto body = scheme_call_body(type, Bytes(bytes));
    ASSERT_TRUE(std::holds_alternative<std::string>(body)) << type;
    EXPECT_EQ(std::get<std::string>(body), "duplicate key \"a\"");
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
