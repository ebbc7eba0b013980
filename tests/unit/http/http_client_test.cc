// The shared HTTP client as the network bridge drives it: connection reuse, redirects, framing
// headers and HTTP/2.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <future>
#include <span>
#include <thread>

#include "support/h2_server.h"
#include "support/net_fetch_fixture.h"
#include "support/temp_dir.h"

namespace brenk::http {
namespace {

using host::Json;
using test::bridge_headers;
using test::bytes;
using test::error_text;
using test::net_events;
using test::NetFetch;
using test::percent_encode_all;
using test::Reply;
using test::route;
using test::unpack;

// The local server counts TCP connections. Five calls made one after another must all reuse the
// pooled connection, so the count stays at 1.
TEST_F(NetFetch, SequentialCallsReuseOneConnection) {
  test::HttpsServer own(route);
  test::use_service(own.base_url());
  for (int i = 0; i < 5; ++i) {
    auto a = test::call("net_fetch", Json(nullptr), bridge_headers(own.base_url() + "/echo"));
    EXPECT_EQ(unpack(a).json["status"], 200);
  }
  EXPECT_EQ(own.connections(), 1);
}

TEST_F(NetFetch, RedirectsChangeTheRequestAsBrowsersDo) {
  struct Case {
    const char* method;
    int status;
    const char* sent_method;  // at the target
    const char* sent_body;
  };
  // 301, 302 and 303 turn a POST into a GET with no body, and 303 does the same to a PUT. A 302
  // keeps the PUT, and 307 and 308 keep both the method and the body.
  const Case cases[] = {
      {"POST", 301, "GET", ""},         {"POST", 302, "GET", ""},
      {"POST", 303, "GET", ""},         {"PUT", 303, "GET", ""},
      {"PUT", 302, "PUT", "hello"},     {"POST", 307, "POST", "hello"},
      {"PATCH", 308, "PATCH", "hello"},
  };
  const char* list =
      "%5B%5B%22Content-Type%22%2C%22text%2Fplain%22%5D%2C%5B%22Authorization%22%"
      "2C%22Bearer%20t%22%5D%5D";  // [["Content-Type","text/plain"],["Authorization","Bearer t"]]
  for (const auto& c : cases) {
    // The redirect route answers with the given status and a location of /echo. The echo reply
    // reports the method, body and headers it received.
    std::string path = "/redirect?s=" + std::to_string(c.status) + "&to=/echo";
    auto a = test::call("net_fetch", bytes("hello"), bridge_headers(url(path), c.method, list));
    Reply r = unpack(a);
    Json e = Json::parse(r.body);
    std::string name = std::string(c.method) + " " + std::to_string(c.status);
    EXPECT_EQ(r.json["status"], 200) << name;
    EXPECT_EQ(e["method"], c.sent_method) << name;
    EXPECT_EQ(e["body"], c.sent_body) << name;
    std::string sent = e["headers"].dump();
    // The body's own headers go with the body; the same origin keeps the credentials.
    EXPECT_EQ(sent.find("text/plain") != std::string::npos, std::string(c.sent_body) != "") << name;
    // The Authorization header survives every case, because the target is on the same origin.
    EXPECT_NE(sent.find("Bearer t"), std::string::npos) << name;
  }
}

TEST_F(NetFetch, OnlyTheFiveRedirectStatusesAreFollowed) {
  // Status, headers and body all come from one response.
  for (int status : {300, 304, 305, 306}) {
    // For these statuses the response comes back as it is, with its location header unfollowed. A
    // 304 brings no body.
    Reply r = unpack(fetch("/redirect?s=" + std::to_string(status) + "&to=/ok"));
    EXPECT_EQ(r.json["status"], status);
    EXPECT_EQ(r.json["headers"][0], Json::array({"location", "/ok"})) << status;
    EXPECT_EQ(r.body, status == 304 ? "" : "redirect body") << status;
  }
}

TEST_F(NetFetch, FramingHeadersAreRefusedBeforeTheyReachAPooledConnection) {
  // Turns on the network log, whose net_error events are counted at the end of the test.
  setenv("BRENK_NET_LOG", "1", 1);
  test::HttpsServer own(route);
  test::use_service(own.base_url());
  auto call = [&](const char* list) {
    return test::call("net_fetch", bytes("hello"),
                      bridge_headers(own.base_url() + "/echo?framing", "POST", list));
  };
  // This first allowed call opens the connection that the refused calls would otherwise have
  // written to.
  EXPECT_EQ(unpack(call(nullptr)).json["status"], 200);
  // Both capitalised and lower-case names are refused. "proxy-x" shows that any name starting with
  // "proxy-" is refused, not only fixed names.
  for (const char* name : {"Content-Length", "transfer-encoding", "Connection", "Host", "Upgrade",
                           "TE", "Keep-Alive", "Expect", "Proxy-Authorization", "proxy-x"}) {
    // An allowed header comes first, so the refused one is found wherever it stands in the list.
    // The error echoes the name as it was written.
    std::string list = percent_encode_all(R"([["X-A","1"],[")" + std::string(name) + R"(","0"]])");
    EXPECT_EQ(error_text(call(list.c_str())), "request header not allowed: " + std::string(name));
  }
  // The next call on the same connection gets its own answer.
  Json e = Json::parse(unpack(call(nullptr)).body);
  EXPECT_EQ(e["body"], "hello");
  // One connection and only two requests at the server show that no refused call was ever sent.
  EXPECT_EQ(own.connections(), 1);
  EXPECT_EQ(own.requests().size(), 2u);
  int errors = 0;
  for (const auto& ev : net_events("echo?framing")) errors += ev["ev"] == "net_error";
  // Exactly one net_error is logged for each of the ten refused names.
  EXPECT_EQ(errors, 10);
}

// The head tells the length of the body that follows, which is none for HEAD, 204 and 304
// whatever they declare.
TEST(HttpClientHead, ContentLengthIsTheBodyThatFollows) {
  // HEAD /sized declares 100000 but has no body, so it must report 0. GET /sized reports 5. The
  // HTTP/1.0 /unsized reply has no length and reports -1. /204 and /304 declare 7 but report 0.
  test::HttpsServer server([](const test::ReceivedRequest& r) -> test::ServerReply {
    if (r.target == "/sized" && r.method == "HEAD")
      return {"HTTP/1.1 200 OK\r\ncontent-length: 100000\r\n\r\n"};
    if (r.target == "/sized") return test::reply(200, {}, "hello");
    if (r.target == "/unsized") return {"HTTP/1.0 200 OK\r\n\r\nbody", {}, false, false, true};
    // The status is read from the target after its slash, so "/204" gives 204.
    int status = std::stoi(r.target.substr(1));
    return {"HTTP/1.1 " + std::to_string(status) + " X\r\ncontent-length: 7\r\n\r\n"};
  });
  test::use_service(server.base_url());  // trusts the test server's certificate
  http::HttpClient client(http::shared_http_client().settings());
  struct Case {
    const char* method;
    const char* path;
    std::int64_t length;
  };
  for (const Case c :
       {Case{"GET", "/sized", 5}, Case{"HEAD", "/sized", 0}, Case{"GET", "/unsized", -1},
        Case{"GET", "/204", 0}, Case{"GET", "/304", 0}}) {
    // -2 tells "on_head never ran" apart from -1, which means the length is unknown.
    std::int64_t length = -2;
    std::promise<std::optional<std::string>> done;
    http::ExchangeEvents events;
    events.on_head = [&](const http::ResponseHead& h) { length = h.content_length; };
    events.on_done = [&](std::optional<std::string> error) { done.set_value(std::move(error)); };
    http::HttpRequest request;
    request.method = c.method;
    request.url = server.base_url() + c.path;
    client.start(std::move(request), std::move(events));
    // A nullopt error means the exchange ended without failure.
    EXPECT_EQ(done.get_future().get(), std::nullopt) << c.method << " " << c.path;
    EXPECT_EQ(length, c.length) << c.method << " " << c.path;
  }
}

// One exchange whose head is slow to come holds no other to the same host: over plain and TLS
// HTTP/1.1 a second call takes a connection of its own at once, over HTTP/2 it goes on the same
// connection; calls started together share one connection over HTTP/2 only.
TEST(HttpClientConnections, ASlowHeadHoldsNoOtherCallToTheSameHost) {
  // Each reply echoes its target as the body. /slow is held back for 30 s, far longer than the 20
  // s the fast call is given.
  auto handler = [](const test::ReceivedRequest& r) {
    test::ServerReply out = test::reply(200, {}, r.target);
    if (r.target == "/slow") out.delay = std::chrono::seconds(30);
    return out;
  };
  test::HttpsServer plain(handler, /*tls=*/false);
  test::HttpsServer tls(handler);
  test::H2Server h2(handler);
  struct Case {
    const char* name;
    std::string base;
    std::function<int()> connections;
    std::function<std::size_t()> requests;
    int version;
  };
  const Case cases[] = {
      {"plain HTTP/1.1", plain.base_url(), [&] { return plain.connections(); },
       [&] { return plain.requests().size(); }, 1},
      {"TLS HTTP/1.1", tls.base_url(), [&] { return tls.connections(); },
       [&] { return tls.requests().size(); }, 1},
      {"HTTP/2", h2.base_url(), [&] { return h2.connections(); },
       [&] { return h2.requests().size(); }, 2},
  };
  http::ClientSettings settings;
  settings.ca_file = test::test_certificates().ca_file.string();
  struct Exchange {
    std::promise<std::optional<std::string>> done;
    int version = 0;
    std::string body;
  };
  // on_data returns true to keep the data flowing; the stall test returns false to hold the stream
  // instead.
  auto start = [](http::HttpClient& client, const std::string& url, Exchange& x) {
    http::ExchangeEvents events;
    events.on_head = [&x](const http::ResponseHead& h) { x.version = h.http_version; };
    events.on_data = [&x](std::span<const std::uint8_t> piece) {
      x.body.append(piece.begin(), piece.end());
      return true;
    };
    events.on_done = [&x](std::optional<std::string> error) { x.done.set_value(std::move(error)); };
    http::HttpRequest request;
    request.url = url;
    return client.start(std::move(request), std::move(events));
  };
  using namespace std::chrono_literals;
  for (const auto& c : cases) {
    http::HttpClient client(settings);
    Exchange slow, fast;
    auto slow_id = start(client, c.base + "/slow", slow);
    // Polls for up to 5 s (500 × 10 ms) until the server has seen /slow, so /fast starts only
    // after the slow exchange holds its connection.
    for (int i = 0; i < 500 && c.requests() < 1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(c.requests(), 1u) << c.name;
    start(client, c.base + "/fast", fast);
    auto answered = fast.done.get_future();
    auto slow_answered = slow.done.get_future();
    ASSERT_EQ(answered.wait_for(20s), std::future_status::ready) << c.name;
    // ... while the first one still waits for its head.
    EXPECT_EQ(slow_answered.wait_for(0s), std::future_status::timeout) << c.name;
    EXPECT_EQ(answered.get(), std::nullopt) << c.name;
    EXPECT_EQ(fast.body, "/fast") << c.name;
    EXPECT_EQ(fast.version, c.version) << c.name;
    // HTTP/2 carries both exchanges on one connection; HTTP/1.1 needs a second one.
    EXPECT_EQ(c.connections(), c.version == 2 ? 1 : 2) << c.name;
    // Cancelling makes the slow exchange call on_done, which sets its promise while slow is still
    // in scope. The lambdas hold references to slow.
    client.cancel(slow_id);
    EXPECT_EQ(slow_answered.wait_for(10s), std::future_status::ready) << c.name;
  }
  // Started together, before any connection: HTTP/2 waits to share the first one.
  for (const auto& c : cases) {
    http::HttpClient client(settings);
    // The servers outlive both loops, so only the connections added by this round are counted.
    int before = c.connections();
    Exchange a, b;
    start(client, c.base + "/a", a);
    start(client, c.base + "/b", b);
    EXPECT_EQ(a.done.get_future().wait_for(20s), std::future_status::ready) << c.name;
    EXPECT_EQ(b.done.get_future().wait_for(20s), std::future_status::ready) << c.name;
    EXPECT_EQ(a.body + b.body, "/a/b") << c.name;
    // Over HTTP/1.1 the second may open its own or, when the first has already answered over TLS
    // (it waited for ALPN), take the first one's connection back from the pool.
    if (c.version == 2) {
      EXPECT_EQ(c.connections() - before, 1) << c.name;
    } else {
      EXPECT_GE(c.connections() - before, 1) << c.name;
      EXPECT_LE(c.connections() - before, 2) << c.name;
    }
  }
}

// A stream whose reader holds it and never resumes meets the stall limit, as one whose server
// stops sending does.
TEST(HttpClientStreams, AHeldStreamNobodyResumesEndsAtTheStallLimit) {
  std::atomic<std::uint64_t> made{0};
  test::HttpsServer server([&made](const test::ReceivedRequest&) {
    // A chunked body of 2^40 bytes, which does not end within the test.
    return test::chunked_reply(std::uint64_t{1} << 40, made);
  });
  std::promise<std::optional<std::string>> done;
  int pieces = 0;
  http::ClientSettings settings;
  settings.ca_file = test::test_certificates().ca_file.string();
  settings.stall_timeout = std::chrono::milliseconds(300);
  http::HttpClient client(settings);
  http::ExchangeEvents events;
  // The first piece returns false (pieces becomes 1, and 1 > 1 is false), which holds the stream.
  // Nothing resumes it, so pieces stays at 1.
  events.on_data = [&pieces](std::span<const std::uint8_t>) { return ++pieces > 1; };
  events.on_done = [&done](std::optional<std::string> error) { done.set_value(std::move(error)); };
  http::HttpRequest request;
  request.url = server.base_url() + "/endless";
  request.stream = true;
  client.start(std::move(request), std::move(events));
  auto ended = done.get_future();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The 300 ms stall_timeout set above appears in the error text.
  EXPECT_EQ(ended.get(), "no data received for 300 ms");
  EXPECT_EQ(pieces, 1);
}

TEST(NetFetchHttp2, SpeaksHttp2WhenTheServerOffersIt) {
  test::TempDir dir;
  test::write_file(dir.path() / "fn", "served over h2");
  test::Http2Server h2(dir.path());
  // The test is skipped, not failed, when the HTTP/2 server tool is missing.
  if (!h2.running()) GTEST_SKIP() << "nghttpd is not installed";
  test::use_service(h2.base_url());
  auto a = test::call("net_fetch", Json(nullptr), bridge_headers(h2.base_url() + "/fn"));
  Reply r = unpack(a);
  EXPECT_EQ(r.json["status"], 200);
  EXPECT_EQ(r.body, "served over h2");
  // Over HTTP/2, every response header name arrives already in lower case.
  for (const auto& h : r.json["headers"])
    EXPECT_EQ(h[0].get<std::string>(), [&] {
      std::string l = h[0];
      for (char& c : l) c = static_cast<char>(std::tolower(c));
      return l;
    }());

  std::promise<http::ResponseHead> head;
  // A client of its own reads the head directly to confirm that HTTP/2 was negotiated.
  http::HttpClient client(http::shared_http_client().settings());
  http::ExchangeEvents events;
  events.on_head = [&](const http::ResponseHead& h) { head.set_value(h); };
  http::HttpRequest request;
  request.url = h2.base_url() + "/fn";
  client.start(std::move(request), std::move(events));
  EXPECT_EQ(head.get_future().get().http_version, 2);
}

}  // namespace
}  // namespace brenk::http
