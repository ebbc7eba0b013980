/*
 * Tests the loopback receiver that waits for the browser's redirect. listen_on_loopback opens a
 * socket and reports its port. start hands that socket to receive_google_redirect on another
 * thread, together with the expected state and limits. Clients then connect, send raw request text
 * and read until the receiver closes. The cases fix the parsing rules: the last `state` wins and
 * must match exactly; `+` means a space; escapes work in names and values; malformed escapes stay
 * literal; invalid UTF-8 is replaced. Every answer is a 200 page, whichever heading it carries,
 * and the listener is closed once an outcome is reached.
 */
#include "signin/redirect_receiver.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support/loopback_client.h"

namespace brenk::signin {
namespace {

using test::LoopbackClient;

constexpr const char* kSuccessHeading = "<h2>You're signed in to BRENK</h2>";
constexpr const char* kFailureHeading = "<h2>Something went wrong</h2>";

struct Running {
  int port = 0;
  std::future<RedirectOutcome> outcome;
};

// The socket is moved into the task, so the receiver owns it. The port is copied out first.
Running start(std::string state, ReceiverLimits limits = {}) {
  Listener listener = listen_on_loopback();
  EXPECT_TRUE(listener.socket) << listener.error;
  Running r;
  r.port = listener.port;
  r.outcome = std::async(std::launch::async,
                         [socket = std::move(listener.socket), state, limits]() mutable {
                           return receive_google_redirect(std::move(socket), state, limits);
                         });
  return r;
}

// The body after the head, checked against the head's Content-Length.
std::string page_of(const std::string& answer) {
  auto end = answer.find("\r\n\r\n");
  EXPECT_NE(end, std::string::npos) << answer;
  std::string body = answer.substr(end + 4);
  EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos)
      << answer;
  return body;
}

struct Case {
  const char* what;
  std::string request;
  // Needed when the request has no line end, so the receiver sees end of input instead of waiting.
  bool half_close;                                 // the client ends its side after sending
  const char* failure;                             // expected error text, or nullptr for a redirect
  std::optional<std::string> code = std::nullopt;  // of the redirect
  std::optional<std::string> error = std::nullopt;  // of the redirect
};

TEST(RedirectReceiver, RequestsAndOutcomes) {
  // 22 characters, the length random_token(16) produces.
  const std::string S = "Yk3vQ_Z-aaaaaaaaaaaaaa";
  // 9000 bytes of code push the request line past the receiver's buffer before any line end
  // arrives.
  const std::string big = "GET /?state=" + S + "&code=" + std::string(9000, 'x') + " HTTP/1.1\r\n";
  // Trace of the escapes case "%41%4a%zz%%41%4": %41 gives A and %4a gives J. %zz is kept as is.
  // The first % of %%41 is kept and %41 gives A. The trailing %4 is kept. The result is
  // "AJ%zz%A%4".
  const Case cases[] = {
      {"plain redirect", "GET /?state=" + S + "&code=C HTTP/1.1\r\nHost: h\r\n\r\n", false, nullptr,
       "C", std::nullopt},
      {"last state wins (mismatch)", "GET /?code=C&state=" + S + "&state=T HTTP/1.1\r\n\r\n", false,
       "state_mismatch"},
      {"last state wins (match)", "GET /?state=T&code=C&state=" + S + " HTTP/1.1\r\n\r\n", false,
       nullptr, "C", std::nullopt},
      {"plus and escapes in values", "GET /?state=" + S + "&code=a+b%2Bc HTTP/1.1\r\n", false,
       nullptr, "a b+c", std::nullopt},
      {"escaped names", "GET /?st%61te=" + S + "&%63ode=x HTTP/1.1\r\n", false, nullptr, "x",
       std::nullopt},
      {"hex digits either case, bad escapes kept",
       "GET /?state=" + S + "&code=%41%4a%zz%%41%4 HTTP/1.1\r\n", false, nullptr, "AJ%zz%A%4",
       std::nullopt},
      {"UTF-8 and invalid bytes", "GET /?state=" + S + "&code=%e2%82%ac%ff HTTP/1.1\r\n", false,
       nullptr, "\xE2\x82\xAC\xEF\xBF\xBD", std::nullopt},
      {"escape before a multi-byte character", "GET /?state=" + S + "&code=%4\xC3\xA9 HTTP/1.1\r\n",
       false, nullptr, "%4\xC3\xA9", std::nullopt},
      {"'=' inside a value, '#' has no role", "GET /?state=" + S + "&code=a=b#c HTTP/1.1\r\n",
       false, nullptr, "a=b#c", std::nullopt},
      {"empty code is present", "GET /?state=" + S + "&code= HTTP/1.1\r\n", false, nullptr, "",
       std::nullopt},
      {"name without '='", "GET /?state=" + S + "&code HTTP/1.1\r\n", false, nullptr, "",
       std::nullopt},
      {"error with a matching state",
       "GET /?state=" + S + "&error=access_denied&code=C HTTP/1.1\r\n", false, nullptr, "C",
       "access_denied"},
      {"no code", "GET /?state=" + S + " HTTP/1.1\r\n", false, nullptr, std::nullopt, std::nullopt},
      {"other white space between words", "GET\t/?state=" + S + "&code=C\xC2\xA0HTTP/1.1\n", false,
       nullptr, "C", std::nullopt},
      {"no line feed before the close", "GET /?state=" + S + "&code=C HTTP/1.1", true, nullptr, "C",
       std::nullopt},
      {"state of another length", "GET /?state=" + S + "x&code=C HTTP/1.1\r\n", false,
       "state_mismatch"},
      {"no state", "GET /?code=C HTTP/1.1\r\n", false, "state_mismatch"},
      {"no query", "GET /callback HTTP/1.1\r\n", false, "state_mismatch"},
      {"method alone", "GET\r\n", false, "state_mismatch"},
      {"nothing, then closed", "", true, "state_mismatch"},
      {"request line beyond the buffer", big, false, "redirect_request_too_large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Running r = start(S);
    LoopbackClient client(r.port);
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    // Ends the client's sending side while its reading side stays open for the answer.
    if (c.half_close) client.finish_sending();
    std::string answer = client.read_to_end().value_or("");
    RedirectOutcome outcome = r.outcome.get();
    if (c.failure) {
      EXPECT_FALSE(outcome.redirect);
      EXPECT_EQ(outcome.error, c.failure);
    } else {
      ASSERT_TRUE(outcome.redirect) << outcome.error;
      EXPECT_EQ(outcome.redirect->code, c.code);
      EXPECT_EQ(outcome.redirect->error, c.error);
    }
    // Even a failure gets 200 OK. Only the page's heading tells the outcome.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(page_of(answer).find(c.failure ? kFailureHeading : kSuccessHeading),
              std::string::npos);
    // One request settles the outcome, after which nothing listens on the port.
    EXPECT_FALSE(test::loopback_port_open(r.port)) << "the listener is closed afterwards";
  }
}

// 181 is the byte length of the success page, as page_of checks against the header.
TEST(RedirectReceiver, AnswerBytes) {
  std::string answer = redirect_answer(true);
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 181\r\n"
            "Connection: close\r\n\r\n<html><body style=\"font-family:-apple-system,sans-serif;"
            "text-align:center;padding-top:80px;color:#222\"><h2>You're signed in to BRENK</h2>"
            "<p>You can close this tab.</p></body></html>");
  EXPECT_EQ(page_of(redirect_answer(false)),
            "<html><body style=\"font-family:-apple-system,sans-serif;text-align:center;"
            "padding-top:80px;color:#222\"><h2>Something went wrong</h2><p>Close this tab and "
            "try again in BRENK.</p></body></html>");
}

TEST(RedirectReceiver, NoBrowserWithinTheWaitClosesThePort) {
  // A zero wait gives up at once and closes the listener.
  Running r = start("S", {.wait = std::chrono::milliseconds(0)});
  RedirectOutcome outcome = r.outcome.get();
  EXPECT_EQ(outcome.error, "timed_out_waiting_for_browser");
  EXPECT_FALSE(test::loopback_port_open(r.port));
}

// A connection that sends nothing stays open while a second client sends the redirect. The
// receiver still takes the redirect, then closes the silent one with no bytes.
TEST(RedirectReceiver, SilentConnectionDoesNotHoldTheRedirectBehindIt) {
  Running r = start("S");
  LoopbackClient silent(r.port);
  ASSERT_TRUE(silent.connected());
  std::string answer = test::loopback_request(r.port, "GET /?state=S&code=C HTTP/1.1\r\n\r\n");
  RedirectOutcome outcome = r.outcome.get();
  ASSERT_TRUE(outcome.redirect) << outcome.error;
  EXPECT_EQ(outcome.redirect->code, "C");
  EXPECT_NE(answer.find(kSuccessHeading), std::string::npos);
  EXPECT_EQ(silent.read_to_end().value_or(""), "") << "closed without an answer";
}

TEST(RedirectReceiver, ConnectionsThatStallAreDroppedAfterTheReadLimit) {
  // A dribbling request and a silent one are both cut off; neither ends the sign-in.
  Running r = start("S", {.read = std::chrono::milliseconds(200)});
  LoopbackClient dribbling(r.port);
  dribbling.send("GET /?state=S");
  LoopbackClient silent(r.port);
  EXPECT_EQ(dribbling.read_to_end().value_or(""), "");
  EXPECT_EQ(silent.read_to_end().value_or(""), "");
  std::string answer = test::loopback_request(r.port, "GET /?state=S&code=C HTTP/1.1\r\n\r\n");
  RedirectOutcome outcome = r.outcome.get();
  ASSERT_TRUE(outcome.redirect) << outcome.error;
  EXPECT_NE(answer.find(kSuccessHeading), std::string::npos);
}

// After the first answer the port is closed, so a second connection would be refused.
TEST(RedirectReceiver, SecondRequestAfterTheAnswerIsRefused) {
  Running r = start("S");
  test::loopback_request(r.port, "GET /?state=S&code=C HTTP/1.1\r\n\r\n");
  r.outcome.get();
  EXPECT_FALSE(test::loopback_port_open(r.port));
}

}  // namespace
}  // namespace brenk::signin
