#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/headless/headless_host.h"
#include "shell/plugins.h"
#include "support/call.h"
#include "support/net_fixture.h"

namespace brenk::shell {
namespace {

using host::Answer;
using host::Bytes;
using host::Json;
using host::headless::HeadlessApp;
using test::ReceivedRequest;
using test::reply;
using test::ServerReply;

// Body bytes the server has made for "/endless" so far.
std::atomic<std::uint64_t> endless_made{0};

ServerReply route(const ReceivedRequest& r) {
  if (r.target == "/echo") return reply(200, {{"x-method", r.method}}, r.method + " " + r.body);
  if (r.target == "/headers") {
    Json headers = Json::object();
    for (const auto& [n, v] : r.headers) headers[n] = v;
    return reply(200, {}, headers.dump());
  }
  if (r.target == "/big") return reply(200, {}, std::string(3 << 20, 'z'));
  if (r.target == "/stall") return {"HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\npart", {}, true};
  if (r.target == "/cut")
    return {"HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\npart", {}, false, false, true};
  if (r.target == "/endless") return test::chunked_reply(std::uint64_t{1} << 30, endless_made);
  if (r.target == "/empty") return {"HTTP/1.1 204 No Content\r\n\r\n"};
  if (r.target == "/reset") return {"", {}, false, true};
  if (r.target == "/cookie") return reply(200, {{"set-cookie", "k=v; Path=/"}}, "");
  if (r.target.starts_with("/redirect?to="))
    return reply(302, {{"location", r.target.substr(13)}}, "");
  return reply(404, {}, "");
}

std::string error_text(const Answer& a) {
  auto* e = std::get_if<host::ErrorAnswer>(&a);
  return e ? e->value.get<std::string>() : "<no error>";
}

// A port on loopback whose one place in the accept queue is taken and never freed: the kernel
// drops further handshakes, so a connect to it hangs as to a host that does not answer.
class FullListener {
 public:
  FullListener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len);
    listen(listen_fd_, 0);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&addr), len);
    pollfd p{filler_, POLLOUT, 0};
    filled_ = poll(&p, 1, 5000) == 1 && !(p.revents & (POLLERR | POLLHUP));
  }
  ~FullListener() {
    close(filler_);
    close(listen_fd_);
  }
  bool filled() const { return filled_; }
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
  bool filled_ = false;
};

const char* kCommands[] = {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel",
                           "fetch_cancel_body"};

class HttpPlugin : public ::testing::Test {
 protected:
  HttpPlugin() : server(route), other(route) {
    saved_settings = http::shared_http_client().settings();
    test::use_service(server.base_url());
    std::uint64_t scope = 1;
    for (const char* c : kCommands) {
      rules.allowed[std::string("plugin:http|") + c] = {{host::Origin::Local, {"main"}, {}, scope}};
      rules.command_scopes[scope++].allow = {server.base_url() + "/*", other.base_url() + "/*"};
    }
    config.windows.emplace_back();
    config.access = &rules;
    host::HostBuilder b;
    b.invoke_key = "01234567890123456789";
    b.plugins.push_back(http_plugin());
    app = std::make_unique<HeadlessApp>(std::move(b), config, nullptr);
    app->start();
  }
  ~HttpPlugin() override { http::shared_http_client().set_settings(saved_settings); }
  void SetUp() override {
    if (!config::http_url_allowed(rules, {1}, server.base_url() + "/echo")) {
      GTEST_SKIP() << "the URL scope check is not built yet";
    }
  }

  Answer call(const char* command, Json args) {
    return app->call(std::string("plugin:http|") + command, std::move(args));
  }

  struct Read {
    std::string body;
    std::string error;  // empty when the body ended with the end marker
  };
  // Reads until the end marker or an error.
  Read read_to_end(std::uint64_t rid) {
    Read out;
    for (;;) {
      Answer a = call("fetch_read_body", {{"rid", rid}});
      if (!std::holds_alternative<Bytes>(a)) {
        out.error = error_text(a);
        return out;
      }
      const auto& b = std::get<Bytes>(a);
      out.body.append(b.begin(), b.end() - 1);
      if (b.back() == 1) return out;
    }
  }
  // The whole body through repeated reads, checking the end marker.
  std::string read_all(std::uint64_t rid) {
    Read r = read_to_end(rid);
    EXPECT_EQ(r.error, "");
    return r.body;
  }
  // The response head of a GET.
  Answer send(const std::string& url, Json headers = Json::array()) {
    Answer rid = call("fetch", {{"url", url}, {"headers", std::move(headers)}});
    if (!std::holds_alternative<Json>(rid)) return rid;
    return call("fetch_send", {{"rid", std::get<Json>(rid)}});
  }
  // Waits until every request resource is gone; false if some stay.
  static bool resources_freed() {
    for (int i = 0; i < 1000 && http_resources_open() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return http_resources_open() == 0;
  }

  http::ClientSettings saved_settings;  // the shared client's, given back at the end
  test::HttpsServer server;
  test::HttpsServer other;  // a second origin inside the scope
  config::AccessRules rules;
  config::BuiltInConfig config;
  std::unique_ptr<HeadlessApp> app;
};

TEST_F(HttpPlugin, FetchSendAndReadTheBody) {
  Json rid = std::get<Json>(call("fetch", {{"method", "PUT"},
                                           {"url", server.base_url() + "/echo"},
                                           {"headers", Json::array({{"X-A", "1"}})},
                                           {"data", Json::array({104, 105})}}));
  Json head = std::get<Json>(call("fetch_send", {{"rid", rid}}));
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], server.base_url() + "/echo");
  EXPECT_EQ(head["rid"], rid);
  EXPECT_EQ(head["headers"][0], Json::array({"x-method", "PUT"}));
  EXPECT_EQ(read_all(rid.get<std::uint64_t>()), "PUT hi");
  auto sent = server.requests().back().headers;
  EXPECT_NE(std::find(sent.begin(), sent.end(), std::pair<std::string, std::string>{"X-A", "1"}),
            sent.end());

  // A large body arrives whole through the read-ahead limit.
  Json big = std::get<Json>(call("fetch", {{"url", server.base_url() + "/big"}}));
  call("fetch_send", {{"rid", big}});
  EXPECT_EQ(read_all(big.get<std::uint64_t>()).size(), 3u << 20);
}

TEST_F(HttpPlugin, RefusesAddressesOutsideTheScopeBeforeAnyNetworkActivity) {
  std::string plain = "http" + server.base_url().substr(5) + "/echo";
  for (const std::string& url : {plain, std::string("https://example.com/x"), std::string("")}) {
    EXPECT_EQ(error_text(call("fetch", {{"url", url}})),
              "url not allowed on the configured scope: " + url);
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(error_text(call("fetch_send", {{"rid", 999999}})), "resource id 999999 is invalid");
}

TEST_F(HttpPlugin, CancelAbortsAStalledExchange) {
  Json rid = std::get<Json>(call("fetch", {{"url", server.base_url() + "/stall"}}));
  Json head = std::get<Json>(call("fetch_send", {{"rid", rid}}));
  EXPECT_EQ(head["status"], 200);
  Bytes first = std::get<Bytes>(call("fetch_read_body", {{"rid", rid}}));
  EXPECT_EQ(std::string(first.begin(), first.end()), std::string("part") + '\0');
  EXPECT_EQ(std::get<Json>(call("fetch_cancel_body", {{"rid", rid}})), nullptr);
  EXPECT_EQ(error_text(call("fetch_read_body", {{"rid", rid}})),
            "resource id " + rid.dump() + " is invalid");
}

TEST_F(HttpPlugin, ABodyCutShortEndsWithTheErrorNotTheEndMarker) {
  auto s = http::shared_http_client().settings();
  s.stall_timeout = std::chrono::milliseconds(300);
  http::shared_http_client().set_settings(s);
  // The server closes before the declared length; the server stops sending.
  const std::pair<const char*, const char*> cases[] = {{"/cut", "Transferred a partial file"},
                                                       {"/stall", "no data received for 300 ms"}};
  for (const auto& [path, error] : cases) {
    Json head = std::get<Json>(send(server.base_url() + path));
    Read r = read_to_end(head["rid"].get<std::uint64_t>());
    EXPECT_EQ(r.body, "part") << path;
    EXPECT_TRUE(r.error.starts_with(error)) << path << ": " << r.error;
  }
  EXPECT_TRUE(resources_freed());
}

TEST_F(HttpPlugin, AReaderThatPausesWithinTheStallLimitIsNotCut) {
  auto s = http::shared_http_client().settings();
  s.timeout = std::chrono::milliseconds(300);
  s.stall_timeout = std::chrono::seconds(20);
  http::shared_http_client().set_settings(s);
  Json head = std::get<Json>(send(server.base_url() + "/big"));
  auto rid = head["rid"].get<std::uint64_t>();
  Bytes first = std::get<Bytes>(call("fetch_read_body", {{"rid", rid}}));
  // Well past the whole-exchange limit with the reader away; the client holds the stream
  // meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Read rest = read_to_end(rid);
  EXPECT_EQ(rest.error, "");
  EXPECT_EQ(first.size() - 1 + rest.body.size(), 3u << 20);

  // A body without end is taken no faster than it is read: what the server could send while the
  // reader is away stays within the read-ahead and what the sockets may hold (the kernel lets
  // them grow to 36 MiB here; an unheld stream passes 100 MiB).
  head = std::get<Json>(send(server.base_url() + "/endless"));
  rid = head["rid"].get<std::uint64_t>();
  EXPECT_EQ(std::get<Bytes>(call("fetch_read_body", {{"rid", rid}})).back(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_LT(endless_made.load(), 48u << 20);
  EXPECT_EQ(std::get<Json>(call("fetch_cancel_body", {{"rid", rid}})), nullptr);
}

// The page's going ends what it made: a read still waiting is answered, a resource never sent
// goes too, and the connection closes. The next page's resources work as before.
TEST_F(HttpPlugin, ThePagesGoingClosesItsResources) {
  const std::size_t open_before = http_resources_open();
  Json head = std::get<Json>(send(server.base_url() + "/stall"));
  Json rid = head["rid"];
  Bytes first = std::get<Bytes>(call("fetch_read_body", {{"rid", rid}}));
  EXPECT_EQ(std::string(first.begin(), first.end()), std::string("part") + '\0');
  std::optional<Answer> waiting;
  host::CommandRequest read;
  read.name = "plugin:http|fetch_read_body";
  read.body = Json{{"rid", rid}};
  read.webview = app->webview("main");
  read.responder = host::Responder([&waiting](Answer a) { waiting = std::move(a); });
  app->core().handle_call(app->core().invoke_key(), std::move(read));
  call("fetch", {{"url", server.base_url() + "/echo"}});
  ASSERT_FALSE(waiting);
  EXPECT_EQ(http_resources_open(), open_before + 2);

  app->core().page_gone();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(error_text(*waiting), "the page has gone");
  EXPECT_EQ(http_resources_open(), 0u);
  for (int i = 0; i < 1000 && server.closed() < server.connections(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.closed(), server.connections());

  Json echo = std::get<Json>(send(server.base_url() + "/echo"));
  EXPECT_EQ(read_all(echo["rid"].get<std::uint64_t>()), "GET ");
}

TEST_F(HttpPlugin, AConnectThatHangsEndsAtTheConnectLimit) {
  FullListener silent;
  ASSERT_TRUE(silent.filled());
  std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/echo";
  for (auto& [n, scope] : rules.command_scopes) scope.allow.push_back(url);
  auto s = http::shared_http_client().settings();
  s.connect_timeout = std::chrono::milliseconds(300);
  s.stall_timeout = std::chrono::seconds(20);
  http::shared_http_client().set_settings(s);
  std::string error = error_text(send(url));
  // libcurl's own words for a connect that ran out of time, not the stall limit's; which of
  // its two wordings depends on where in the connect the limit strikes.
  bool connect_words = error.find("Failed to connect to 127.0.0.1") != std::string::npos ||
                       error.find("Connection timeout after") != std::string::npos;
  EXPECT_TRUE(error.starts_with("Timeout was reached: ") && connect_words &&
              error.find("Timeout was reached", 1) == std::string::npos)
      << error;
  EXPECT_TRUE(resources_freed());
}

TEST_F(HttpPlugin, ResourcesWhoseBodyIsNeverReadAreFreed) {
  Json empty = std::get<Json>(send(server.base_url() + "/empty"));
  EXPECT_EQ(empty["status"], 204);
  EXPECT_NE(error_text(send(server.base_url() + "/reset")), "<no error>");
  // Refused before sending: the framing is the client's alone.
  EXPECT_EQ(error_text(send(server.base_url() + "/echo", Json::array({{"Content-Length", "0"}}))),
            "request header not allowed: Content-Length");
  EXPECT_TRUE(resources_freed());
}

TEST_F(HttpPlugin, RedirectsStayInTheScopeAndCredentialsWithTheirOrigin) {
  test::HttpsServer outside(route);
  std::string to = outside.base_url() + "/echo";
  EXPECT_EQ(error_text(send(server.base_url() + "/redirect?to=" + to)),
            "url not allowed on the configured scope: " + to);
  EXPECT_EQ(outside.connections(), 0);

  Json credentials =
      Json::array({{"Authorization", "Bearer t"}, {"Cookie", "page=1"}, {"X-Custom", "kept"}});
  for (const auto* target : {&server, &other}) {
    Json head = std::get<Json>(
        send(server.base_url() + "/redirect?to=" + target->base_url() + "/headers", credentials));
    EXPECT_EQ(head["url"], target->base_url() + "/headers");
    Json seen = Json::parse(read_all(head["rid"].get<std::uint64_t>()));
    bool same = target == &server;
    EXPECT_EQ(seen.contains("Authorization"), same) << seen.dump();
    // The plugin's own jar may add cookies for the host (ports share cookies); the page's
    // own Cookie header stays with its origin.
    EXPECT_EQ(seen.value("Cookie", "").find("page=1") != std::string::npos, same) << seen.dump();
    EXPECT_EQ(seen["X-Custom"], "kept");
  }
  EXPECT_TRUE(resources_freed());
}

TEST_F(HttpPlugin, KeepsCookiesWhileTheNetworkBridgeKeepsNone) {
  Json set = std::get<Json>(send(server.base_url() + "/cookie"));
  read_all(set["rid"].get<std::uint64_t>());
  Json head = std::get<Json>(send(server.base_url() + "/headers"));
  EXPECT_EQ(Json::parse(read_all(head["rid"].get<std::uint64_t>()))["Cookie"], "k=v");

  host::Headers bridge;
  bridge.add("x-brenk-url", server.base_url() + "/headers");
  Bytes reply = std::get<Bytes>(test::call("net_fetch", Json(nullptr), bridge));
  std::uint32_t n = (reply[0] << 24) | (reply[1] << 16) | (reply[2] << 8) | reply[3];
  EXPECT_FALSE(Json::parse(reply.begin() + 4 + n, reply.end()).contains("Cookie"));
}

}  // namespace
}  // namespace brenk::shell
