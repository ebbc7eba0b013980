#include "shell/net/net_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "shell/dispatcher.h"
#include "support/call.h"
#include "support/config_app.h"
#include "support/net_fetch_fixture.h"
#include "support/published_log.h"
#include "support/temp_dir.h"
#include "webota/launch_log.h"
#include "webota/updater_global.h"

namespace brenk::shell {
namespace {

using host::Bytes;
using host::Json;
using test::bridge_headers;
using test::ReceivedRequest;
using test::reply;
using test::route;
using test::ServerReply;

using test::bytes;
using test::error_text;
using test::net_events;
using test::NetFetch;
using test::percent_encode_all;
using test::Reply;
using test::unpack;

TEST_F(NetFetch, FramesTheReplyInOneExactBuffer) {
  auto answer = fetch("/ok");
  const auto& b = std::get<Bytes>(answer);
  std::string head = R"({"headers":[["content-type","application/json"]],"status":200})";
  ASSERT_EQ(b.size(), 4 + 62 + 11u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0x3E}));
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 66), head);
  EXPECT_EQ(std::string(b.begin() + 66, b.end()), R"({"ok":true})");

  Reply empty = unpack(fetch("/empty"));
  EXPECT_EQ(empty.n, 27u);
  EXPECT_EQ(empty.head, R"({"headers":[],"status":204})");
  EXPECT_EQ(empty.body, "");
}

TEST_F(NetFetch, HttpErrorsAreReplies) {
  Reply r = unpack(fetch("/missing"));
  EXPECT_EQ(r.json["status"], 404);
  EXPECT_EQ(r.body, "no such function");
}

TEST_F(NetFetch, ResponseHeaderRules) {
  // A value with a byte above 0x7E is left out, name and all; tabs stay.
  Reply high = unpack(fetch("/high"));
  EXPECT_EQ(high.json["headers"],
            Json::parse(R"([["x-plain","yes"],["x-tab","a\tb"],["content-length","0"]])"));
  // Lower-case names, grouped by name in order of first arrival.
  Reply grouped = unpack(fetch("/grouped"));
  EXPECT_EQ(grouped.json["headers"],
            Json::parse(R"([["b","1"],["b","3"],["a","2"],["content-length","0"]])"));
  // A followed redirect answers with the final response.
  Reply moved = unpack(fetch("/moved"));
  EXPECT_EQ(moved.json["status"], 200);
  EXPECT_EQ(moved.body, R"({"ok":true})");
}

TEST_F(NetFetch, SendsThePagesRequestAsGiven) {
  auto echo = [&](const char* method, const char* list, std::variant<Json, Bytes> body) {
    auto a =
        test::call("net_fetch", std::move(body), bridge_headers(url("/echo?q=1#f"), method, list));
    return Json::parse(unpack(a).body);
  };
  // Two lines of one name in order; no content type or user agent of the shell's own.
  Json e = echo("POST", "%5B%5B%22X-A%22%2C%221%22%5D%2C%20%5B%22x-a%22%2C%222%22%5D%5D",
                bytes("hello"));
  EXPECT_EQ(e["method"], "POST");
  EXPECT_EQ(e["body"], "hello");
  std::vector<std::string> seen;
  for (const auto& h : e["headers"]) {
    std::string name = h[0];
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    seen.push_back(name + "=" + h[1].get<std::string>());
  }
  std::vector<std::string> a_lines;
  for (const auto& s : seen) {
    if (s.starts_with("x-a=")) a_lines.push_back(s);
    EXPECT_FALSE(s.starts_with("content-type=") || s.starts_with("user-agent=") ||
                 s.starts_with("expect="))
        << s;
  }
  EXPECT_EQ(a_lines, (std::vector<std::string>{"x-a=1", "x-a=2"}));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "accept=*/*"), seen.end());

  // No method: GET, and nothing of the call before it (body, headers) carries over.
  Json plain = echo(nullptr, nullptr, Json(nullptr));
  EXPECT_EQ(plain["method"], "GET");
  EXPECT_EQ(plain["body"], "");
  EXPECT_EQ(plain["headers"].dump().find("X-A"), std::string::npos) << plain["headers"].dump();
  // A lower-case method goes out as written. Byte arrays are bodies.
  EXPECT_EQ(echo("get", nullptr, Json(nullptr))["method"], "get");
  Json put = echo("PUT", "not json", Json::array({104, 105}));
  EXPECT_EQ(put["method"], "PUT");
  EXPECT_EQ(put["body"], "hi");
  // The page's own accept replaces the default; an empty value is sent empty.
  Json own = echo("GET", "[[\"Accept\",\"text/plain\"],[\"X-Empty\",\"\"]]", Json(nullptr));
  EXPECT_EQ(own["method"], "GET");  // not the PUT before it
  EXPECT_EQ(own["headers"].dump().find("*/*"), std::string::npos);
  EXPECT_NE(own["headers"].dump().find(R"(["X-Empty",""])"), std::string::npos)
      << own["headers"].dump();
}

struct Refusal {
  const char* name;
  std::string url;  // "" leaves the header out
  std::variant<Json, Bytes> body;
  const char* method;
  const char* list;
  const char* len;
  std::string error;  // empty: any error of the client
};

TEST_F(NetFetch, RefusalsSendNothingAndLogNothing) {
  setenv("BRENK_NET_LOG", "1", 1);
  std::string base = server_->base_url();
  std::string upper = base;
  upper.replace(0, 8, "HTTPS://");
  std::string plain = "http" + base.substr(5);
  const Refusal cases[] = {
      {"no url", "", Json(nullptr), nullptr, nullptr, nullptr, "url not allowed"},
      {"no slash", base, Json(nullptr), nullptr, nullptr, nullptr, "url not allowed"},
      {"other case", upper + "/refused", Json(nullptr), nullptr, nullptr, nullptr,
       "url not allowed"},
      {"plain http", plain + "/refused", Json(nullptr), nullptr, nullptr, nullptr,
       "url not allowed"},
      {"longer host", base + "0/refused", Json(nullptr), nullptr, nullptr, nullptr,
       "url not allowed"},
      {"object body", base + "/refused", Json{{"a", 1}}, nullptr, nullptr, nullptr,
       "request body unreadable"},
      {"256", base + "/refused", Json::array({256}), nullptr, nullptr, nullptr,
       "request body unreadable"},
      {"fraction", base + "/refused", Json::array({1.5}), nullptr, nullptr, nullptr,
       "request body unreadable"},
      {"negative", base + "/refused", Json::array({-1}), nullptr, nullptr, nullptr,
       "request body unreadable"},
      {"text body", base + "/refused", Json("abc"), nullptr, nullptr, nullptr,
       "request body unreadable"},
      {"short", base + "/refused", bytes("0123456789"), "POST", nullptr, "12",
       "request body arrived short (10 of 12 bytes)"},
      {"long", base + "/refused", bytes("0123456789abcd"), "POST", nullptr, "12",
       "request body arrived short (14 of 12 bytes)"},
      {"empty method", base + "/refused", Json(nullptr), "", nullptr, nullptr,
       "invalid HTTP method"},
      {"spaced method", base + "/refused", Json(nullptr), "GE T", nullptr, nullptr,
       "invalid HTTP method"},
  };
  int before = server_->connections();
  for (const auto& c : cases) {
    host::Headers h =
        c.url.empty() ? host::Headers{} : bridge_headers(c.url, c.method, c.list, c.len);
    EXPECT_EQ(error_text(test::call("net_fetch", c.body, h)), c.error) << c.name;
  }
  // A URL header that is not text counts as absent.
  host::Headers bad;
  bad.add("x-brenk-url", base + "/refused\x01");
  EXPECT_EQ(error_text(test::call("net_fetch", Json(nullptr), bad)), "url not allowed");
  EXPECT_EQ(server_->connections(), before);
  EXPECT_TRUE(net_events("refused").empty());
  EXPECT_TRUE(net_events(base.substr(base.rfind('/') + 1)).empty());
}

TEST_F(NetFetch, InvalidHeaderPairsFailInTheClientBeforeSending) {
  int before = server_->connections();
  for (const char* list : {R"([["Bad Name","1"]])", R"([["X-A","a\r\nInjected: 1"]])",
                           R"([["X-A","\u0000"]])", R"([["","v"]])", R"([["X-A","\u007f"]])"}) {
    std::string encoded = percent_encode_all(list);
    auto a = test::call("net_fetch", Json(nullptr),
                        bridge_headers(url("/echo"), "GET", encoded.c_str()));
    EXPECT_TRUE(error_text(a).starts_with("invalid HTTP header")) << list << ": " << error_text(a);
  }
  EXPECT_EQ(server_->connections(), before);
}

TEST_F(NetFetch, LengthHeaderForms) {
  struct Case {
    const char* len;
    std::variant<Json, Bytes> body;
  };
  const Case cases[] = {{"abc", bytes("0123456789")},
                        {"-3", bytes("0123456789")},
                        {"+", bytes("0123456789")},
                        {"+10", bytes("0123456789")},
                        {"10", Json::array({48, 49, 50, 51, 52, 53, 54, 55, 56, 57})},
                        {"0", Json::array()},
                        {"18446744073709551616", bytes("x")}};
  for (const auto& c : cases) {
    auto a = test::call("net_fetch", c.body, bridge_headers(url("/echo"), "POST", nullptr, c.len));
    EXPECT_TRUE(std::holds_alternative<Bytes>(a)) << c.len << ": " << error_text(a);
  }
}

TEST_F(NetFetch, ConcurrentCallsAnswerAsTheyFinish) {
  std::vector<std::pair<int, std::future<host::Answer>>> calls;
  for (int ms : {600, 300, 0, 450, 150, 0, 50, 0}) {
    calls.emplace_back(ms, std::async(std::launch::async,
                                      [ms] { return fetch("/delay?ms=" + std::to_string(ms)); }));
  }
  auto started = std::chrono::steady_clock::now();
  std::vector<int> order;
  for (auto& [ms, f] : calls) {
    EXPECT_EQ(unpack(f.get()).body, "/delay?ms=" + std::to_string(ms));
  }
  // Run together, the whole set takes about as long as its slowest call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
}

TEST_F(NetFetch, FailingServersGetTheClientsErrorWhileOthersAreServed) {
  test::use_service(server_->base_url(), std::chrono::milliseconds(700));
  auto stall = std::async(std::launch::async, [] { return fetch("/stall"); });
  auto stall_body = std::async(std::launch::async, [] { return fetch("/stall-body"); });
  // Calls that started after the stalled ones still complete.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(unpack(fetch("/ok")).json["status"], 200);
  EXPECT_NE(error_text(stall.get()).find("Timeout"), std::string::npos);
  EXPECT_NE(error_text(stall_body.get()).find("Timeout"), std::string::npos);
  EXPECT_NE(error_text(fetch("/loop")).find("redirect"), std::string::npos);
  EXPECT_NE(error_text(fetch("/reset")), "<no error>");
  test::use_service(server_->base_url());
  EXPECT_EQ(unpack(fetch("/big?n=3000000")).body.size(), 3'000'000u);
}

TEST_F(NetFetch, RedirectsStayInsideTheAllowedAddresses) {
  setenv("BRENK_NET_LOG", "1", 1);
  test::HttpsServer outside(route);
  std::string plain = "http" + server_->base_url().substr(5);
  struct Case {
    std::string to;
    std::string error;
  };
  const Case cases[] = {
      {outside.base_url() + "/echo",
       "url not allowed: redirect to " + outside.base_url() + "/echo"},
      {"//localhost:" + std::to_string(outside.port()) + "/echo",
       "url not allowed: redirect to https://localhost:" + std::to_string(outside.port()) +
           "/echo"},
      {plain + "/echo", "redirect from https to http refused: " + plain + "/echo"},
      {"ftp://127.0.0.1/x", "redirect to an unreadable address: ftp://127.0.0.1/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(fetch("/redirect?s=302&to=" + c.to)), c.error) << c.to;
    // Logged as the call's error.
    auto events = net_events(function_name(c.to));
    ASSERT_FALSE(events.empty()) << c.to;
    EXPECT_EQ(events.back()["d"]["error"], c.error);
  }
  EXPECT_EQ(outside.connections(), 0);
  EXPECT_NE(error_text(fetch("/loop")).find("too many redirects"), std::string::npos);
}

TEST_F(NetFetch, BodiesOverTheCapFailAndLargeOnesArriveWhole) {
  setenv("BRENK_NET_LOG", "1", 1);
  EXPECT_EQ(error_text(fetch("/huge")), http::body_too_large_text(kMaxBody));
  auto huge = net_events("huge");
  ASSERT_EQ(huge.size(), 2u);
  EXPECT_EQ(huge[1]["ev"], "net_error");
  // Without a length the cap ends the exchange once the body passes it, not at the body's end
  // (what the server made may run ahead by what the sockets hold).
  EXPECT_EQ(error_text(fetch("/chunked-past-cap")), http::body_too_large_text(kMaxBody));
  EXPECT_LT(test::past_cap_made.load(), kMaxBody + (64u << 20));
  // Without a length the body grows past its first buffer into blocks, joined off the client
  // thread.
  Reply r = unpack(fetch("/big-unsized?n=9000001"));
  EXPECT_EQ(r.body.size(), 9'000'001u);
  EXPECT_EQ(r.body.find_first_not_of('u'), std::string::npos);
}

// Reads a streamed answer to its end: the bytes, and the failure when it had one.
std::pair<Bytes, std::string> drain(const host::StreamedBytes& streamed) {
  Bytes out;
  for (;;) {
    std::promise<void> woken;
    auto ready = woken.get_future();
    std::uint8_t buffer[8192];
    auto read = streamed.reader->read(buffer, [&woken] { woken.set_value(); });
    using State = host::ByteStream::Reader::State;
    if (read.state == State::Bytes) {
      out.insert(out.end(), buffer, buffer + read.count);
    } else if (read.state == State::Waiting) {
      if (ready.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {out, "?"};
    } else {
      return {out, read.failure};
    }
  }
}

TEST_F(NetFetch, LargeRepliesStreamToChannelsThatTakeThemInTheSameFrame) {
  struct Case {
    std::string path;
    bool streamed;
  };
  const Case cases[] = {
      {"/big?n=3000000", true},         // a declared length: streamed from the head on
      {"/big-unsized?n=200000", true},  // no length: streamed once enough has come
      {"/big?n=65535", false},          // small ones stay whole
      {"/big-unsized?n=1000", false},  {"/missing", false},
  };
  for (const auto& c : cases) {
    auto whole = fetch(c.path);
    auto answer = test::call("net_fetch", Json(nullptr), bridge_headers(url(c.path)), true);
    ASSERT_EQ(std::holds_alternative<host::StreamedBytes>(answer), c.streamed) << c.path;
    if (!c.streamed) {
      EXPECT_EQ(std::get<Bytes>(answer), std::get<Bytes>(whole)) << c.path;
      continue;
    }
    auto [bytes, failure] = drain(std::get<host::StreamedBytes>(answer));
    EXPECT_EQ(failure, "") << c.path;
    EXPECT_TRUE(bytes == std::get<Bytes>(whole)) << c.path;
  }
  // A body cut short fails the stream with the client's description, after what had come.
  std::string cut_error = error_text(fetch("/cut"));
  EXPECT_NE(cut_error, "<no error>");
  auto cut = test::call("net_fetch", Json(nullptr), bridge_headers(url("/cut")), true);
  ASSERT_TRUE(std::holds_alternative<host::StreamedBytes>(cut));
  auto [bytes, failure] = drain(std::get<host::StreamedBytes>(cut));
  EXPECT_EQ(failure, cut_error);
  EXPECT_LE(bytes.size(), 4 + 100000u + 100);
}

// Waits up to 10 s for `done`.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 1000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// A streamed answer nobody reads holds its window, and its exchange waits (a body without end,
// which once piled up to the cap); reading lets it go on; dropping the answer stops the exchange
// and gives its bytes back.
TEST_F(NetFetch, AnUnreadStreamedAnswerWaitsAtItsWindowAndDroppedStopsItsExchange) {
  const std::size_t held_before = host::held_answer_bytes().held();
  const int closed = server_->closed();
  auto answer = test::call("net_fetch", Json(nullptr), bridge_headers(url("/endless")), true);
  ASSERT_TRUE(std::holds_alternative<host::StreamedBytes>(answer));
  // Nothing more comes once the stream holds its window (before, it came up to the cap).
  std::uint64_t made = 0;
  EXPECT_TRUE(eventually([&] {
    std::uint64_t before = test::endless_made;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    made = test::endless_made;
    return made > 0 && made == before;
  }));
  // The window, and what the sockets and the client hold on the way.
  EXPECT_LT(made, host::kStreamWindow + (24u << 20));
  EXPECT_LE(host::held_answer_bytes().held() - held_before, host::kStreamWindow + (1u << 20));

  auto& reader = *std::get<host::StreamedBytes>(answer).reader;
  Bytes buffer(1 << 20);
  std::uint64_t got = 0;
  while (got < 3 * host::kStreamWindow) {
    std::promise<void> woken;
    auto read = reader.read(buffer, [&woken] { woken.set_value(); });
    if (read.state == host::ByteStream::Reader::State::Waiting) {
      ASSERT_EQ(woken.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    } else {
      ASSERT_EQ(read.state, host::ByteStream::Reader::State::Bytes);
      got += read.count;
    }
  }
  EXPECT_GT(test::endless_made.load(), made);

  answer = Json(nullptr);
  EXPECT_TRUE(eventually([&] { return server_->closed() > closed; }));
  EXPECT_EQ(host::held_answer_bytes().held(), held_before);
}

// The page that made a call goes before its head has come: the exchange stops and the server sees
// its connection close, whichever channel carried the call.
TEST_F(NetFetch, ACancelledCallClosesItsConnectionBeforeTheHeadHasCome) {
  for (bool streams : {true, false}) {
    const int closed = server_->closed();
    const std::size_t seen = server_->requests().size();
    auto answered = std::make_shared<std::promise<host::Answer>>();
    host::CommandRequest req;
    req.name = "net_fetch";
    req.body = bytes("posted");
    req.headers = bridge_headers(url("/slow-head"), "POST");
    req.app = &test::test_app();
    req.responder =
        host::Responder([answered](host::Answer a) { answered->set_value(std::move(a)); }, streams);
    auto watch = req.responder.watch();
    ASSERT_TRUE(invoke_handler(std::move(req)));
    ASSERT_TRUE(eventually([&] { return server_->requests().size() > seen; }));
    watch.cancel();
    auto answer = answered->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << streams;
    EXPECT_EQ(error_text(answer.get()), "request cancelled") << streams;
    EXPECT_TRUE(eventually([&] { return server_->closed() > closed; })) << streams;
  }
}

TEST(NetFetchParts, ReplyBufferJoinsItsBlocksInOrder) {
  for (std::int64_t declared : {-1, 100, 5 << 20}) {
    ReplyBuffer buffer;
    buffer.start("{}", declared);
    std::string expected;
    for (std::size_t i = 0; expected.size() < (12u << 20); ++i) {
      std::string piece((i * 7919) % 300'000 + 1, static_cast<char>('a' + i % 26));
      buffer.append({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
      expected += piece;
    }
    EXPECT_EQ(buffer.body_size(), expected.size());
    EXPECT_FALSE(buffer.joined());
    Bytes out = buffer.take();
    ASSERT_EQ(out.size(), 4 + 2 + expected.size()) << declared;
    EXPECT_EQ(out.capacity(), out.size()) << declared;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 6)) << declared;
  }
}

// A reply whose first header line is folded once corrupted the next exchange's memory.
TEST_F(NetFetch, AFoldedFirstHeaderLineLeavesTheNextCallIntact) {
  for (int i = 0; i < 3; ++i) {
    fetch("/folded");  // any answer will do: it must not corrupt what follows
    Reply next = unpack(fetch("/ok"));
    EXPECT_EQ(next.json["status"], 200);
    EXPECT_EQ(next.body, R"({"ok":true})");
  }
}

TEST_F(NetFetch, LogsStartAndEndOnlyWhenTheSwitchIsExactlyOne) {
  for (const char* value : {"true", "yes", "1 "}) {
    setenv("BRENK_NET_LOG", value, 1);
    fetch("/ok?quiet=1");
  }
  EXPECT_TRUE(net_events("ok?quiet").empty());

  setenv("BRENK_NET_LOG", "1", 1);
  fetch("/ok?x=1");
  auto events = net_events("ok?x=1");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["ev"], "net_start");
  EXPECT_EQ(events[0]["d"], (Json{{"fn", "ok?x=1"}}));
  EXPECT_EQ(events[1]["ev"], "net_end");
  EXPECT_EQ(events[1]["d"]["bytes"], 11);
  EXPECT_EQ(events[1]["d"]["status"], 200);
  EXPECT_TRUE(events[1]["d"]["ms"].is_number_unsigned());

  // A failure to send logs net_error; one while reading the body logs nothing after the start.
  test::use_service(server_->base_url(), std::chrono::milliseconds(300));
  fetch("/reset?logged=1");
  fetch("/stall-body?logged=1");
  test::use_service(server_->base_url());
  auto reset = net_events("reset?logged");
  ASSERT_EQ(reset.size(), 2u);
  EXPECT_EQ(reset[1]["ev"], "net_error");
  EXPECT_TRUE(reset[1]["d"].contains("error") && reset[1]["d"].contains("ms"));
  auto body = net_events("stall-body?logged");
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0]["ev"], "net_start");
}

TEST(NetFetchParts, FunctionNames) {
  EXPECT_EQ(function_name("https://x.example/.netlify/functions/tours"), "tours");
  EXPECT_EQ(function_name("https://x.example/.netlify/functions/tours?x=1"), "tours?x=1");
  EXPECT_EQ(function_name("https://x.example/a/"), "");
}

TEST(NetFetchParts, HeaderListReading) {
  EXPECT_EQ(parse_header_list(R"( [ ["a" , "1"], ["a","2"] ] )"),
            (http::HeaderList{{"a", "1"}, {"a", "2"}}));
  for (std::string bad :
       {std::string(""), std::string("{}"), std::string(R"([["a"]])"),
        std::string(R"([["a","1","2"]])"), std::string(R"([["a",1]])"),
        std::string(R"([["a","1"]] x)"), std::string("[1]"),
        // A NUL does not end the list.
        std::string(R"([["a","1"]])") + '\0' + "x", std::string(R"([["a","1"]])") + '\0'}) {
    EXPECT_TRUE(parse_header_list(bad).empty()) << bad;
  }
}

TEST(NetFetchParts, AllowedPrefixes) {
  config::BuiltInConfig c;
  c.service_base_url = "https://brenk.app";
  c.dev_origin = "http://localhost:5199";
  EXPECT_TRUE(bridge_url_allowed(c, "https://brenk.app/.netlify/functions/x"));
  EXPECT_TRUE(bridge_url_allowed(c, "http://localhost:5199/.netlify/functions/x"));
  for (const char* no : {"https://brenk.app", "https://Brenk.app/x", "http://brenk.app/x",
                         "https://brenk.app.evil/x", "https://brenk.app:443/x",
                         "http://localhost:5198/x", "https://localhost:5199/x", ""}) {
    EXPECT_FALSE(bridge_url_allowed(c, no)) << no;
  }
  c.dev_origin.clear();
  EXPECT_FALSE(bridge_url_allowed(c, "http://localhost:5199/x"));
}

}  // namespace
}  // namespace brenk::shell
