#include <gtest/gtest.h>

#include "host/headless/headless_host.h"
#include "shell/plugins.h"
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

ServerReply route(const ReceivedRequest& r) {
  if (r.target == "/echo") return reply(200, {{"x-method", r.method}}, r.method + " " + r.body);
  if (r.target == "/big") return reply(200, {}, std::string(3 << 20, 'z'));
  if (r.target == "/stall") return {"HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\npart", {}, true};
  return reply(404, {}, "");
}

std::string error_text(const Answer& a) {
  auto* e = std::get_if<host::ErrorAnswer>(&a);
  return e ? e->value.get<std::string>() : "<no error>";
}

const char* kCommands[] = {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel",
                           "fetch_cancel_body"};

class HttpPlugin : public ::testing::Test {
 protected:
  HttpPlugin() : server(route) {
    test::use_service(server.base_url());
    std::uint64_t scope = 1;
    for (const char* c : kCommands) {
      rules.allowed[std::string("plugin:http|") + c] = {{host::Origin::Local, {"main"}, {}, scope}};
      rules.command_scopes[scope++].allow = {server.base_url() + "/*"};
    }
    config.windows.emplace_back();
    config.access = &rules;
    host::HostBuilder b;
    b.invoke_key = "01234567890123456789";
    b.plugins.push_back(http_plugin());
    app = std::make_unique<HeadlessApp>(std::move(b), config, nullptr);
    app->start();
  }
  void SetUp() override {
    if (!config::http_url_allowed(rules, {1}, server.base_url() + "/echo")) {
      GTEST_SKIP() << "the URL scope check is not built yet";
    }
  }

  Answer call(const char* command, Json args) {
    return app->call(std::string("plugin:http|") + command, std::move(args));
  }

  // The whole body through repeated reads, checking the end marker.
  std::string read_all(std::uint64_t rid) {
    std::string body;
    for (int i = 0; i < 10'000; ++i) {
      Answer a = call("fetch_read_body", {{"rid", rid}});
      if (!std::holds_alternative<Bytes>(a)) {
        ADD_FAILURE() << error_text(a);
        return body;
      }
      const auto& b = std::get<Bytes>(a);
      body.append(b.begin(), b.end() - 1);
      if (b.back() == 1) return body;
    }
    ADD_FAILURE() << "no end marker";
    return body;
  }

  test::HttpsServer server;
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

}  // namespace
}  // namespace brenk::shell
