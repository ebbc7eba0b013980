/*
 * Destroying an HttpClient must end every exchange it still holds. The server stalls each request,
 * so all 200 exchanges are running or queued when the client leaves its scope. Each on_done must
 * receive "client shut down", and together they must count to 200.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "http/http_client.h"
#include "support/https_server.h"

namespace brenk::http {
namespace {

TEST(ClientShutdown, AnswersEveryExchangeStillRunningOrQueued) {
  test::HttpsServer server([](const test::ReceivedRequest&) {
    test::ServerReply r;
    r.stall = true;
    return r;
  });
  constexpr int kExchanges = 200;
  std::atomic<int> done{0};
  {
    ClientSettings settings;
    settings.ca_file = test::test_certificates().ca_file;
    HttpClient client(settings);
    for (int i = 0; i < kExchanges; ++i) {
      client.start({"GET", server.base_url() + "/x", {}, {}},
                   {nullptr, nullptr, [&](std::optional<std::string> error) {
                      EXPECT_EQ(error, "client shut down");
                      ++done;
                    }});
    }
  }
  // done is read only after the client's destructor has returned.
  EXPECT_EQ(done, kExchanges);
}

}  // namespace
}  // namespace brenk::http
