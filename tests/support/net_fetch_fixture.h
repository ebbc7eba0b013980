// A loopback HTTPS server with the routes the network bridge's tests ask for, and the fixture
// that calls the bridge against it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/command.h"
#include "support/call.h"
#include "support/https_server.h"
#include "support/net_fixture.h"
#include "support/published_log.h"

namespace brenk::test {

// Body bytes the server has made for "/chunked-past-cap" so far.
extern std::atomic<std::uint64_t> past_cap_made;
// Body bytes the server has made for "/endless" so far (a body without end, made as the peer
// takes it).
extern std::atomic<std::uint64_t> endless_made;

// What the test server answers, by path.
ServerReply route(const ReceivedRequest& r);

struct Reply {
  std::uint32_t n = 0;
  std::string head;
  std::string body;
  host::Json json;
};

Reply unpack(const host::Answer& answer);
std::string error_text(const host::Answer& answer);
host::Bytes bytes(std::string_view s);
std::string percent_encode_all(std::string_view text);
// Net events written to the launch log for function names starting with `fn`.
std::vector<host::Json> net_events(const std::string& fn);

class NetFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::HttpsServer(route);
    test::published_log_root();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    test::use_service(server_->base_url());
    unsetenv("BRENK_NET_LOG");
  }
  void TearDown() override { unsetenv("BRENK_NET_LOG"); }

  static std::string url(const std::string& path) { return server_->base_url() + path; }
  static host::Answer fetch(const std::string& path,
                            std::variant<host::Json, host::Bytes> body = host::Json(nullptr)) {
    return test::call("net_fetch", std::move(body), bridge_headers(url(path)));
  }

  static inline test::HttpsServer* server_ = nullptr;
};

}  // namespace brenk::test
