/*
 * Runs run_google_sign_in end to end. A scripted Browser receives the authorisation address and
 * returns to the loopback redirect address on its own thread. A loopback HTTPS server, trusted
 * through the test CA file, answers the token request with token_reply_. The checks cover which
 * parameters go out and in what order, how token replies and redirect outcomes map to
 * SignInResult, failures before the wait, and two sign-ins running at once. The last test does the
 * whole round trip through a real headless browser.
 */
#include "signin/sign_in_flow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/ascii.h"
#include "common/percent_decode.h"
#include "support/https_server.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

// Passed to posix_spawnp so the spawned browser gets this process's environment.
extern char** environ;

namespace brenk::signin {
namespace {

using namespace std::string_literals;
using Params = std::vector<std::pair<std::string, std::string>>;

// name=value pairs of a query or form body, as written.
Params split_pairs(std::string_view text) {
  // Pairs are not decoded. A piece without `=` gets an empty value.
  Params out;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    auto eq = piece.find('=');
    out.emplace_back(piece.substr(0, eq), eq == std::string_view::npos ? "" : piece.substr(eq + 1));
    text = amp == std::string_view::npos ? "" : text.substr(amp + 1);
  }
  return out;
}

// Missing names give "<absent>", so an absent parameter differs from an empty one.
std::string param(const Params& params, const std::string& name) {
  for (const auto& [n, v] : params)
    if (n == name) return v;
  return "<absent>";
}

int redirect_port(const Params& auth) {
  std::string uri = percent_decode(param(auth, "redirect_uri"));
  return std::stoi(uri.substr(uri.rfind(':') + 1));
}

// Plays the user's browser: takes the authorisation address and, unless told to wait, comes
// back to the redirect address with the query `answer` makes from the address's parameters.
class Browser {
 public:
  using Answer = std::function<std::string(const Params& auth)>;
  explicit Browser(Answer answer = nullptr) : answer_(std::move(answer)) {}
  // Joins every return trip, so the Browser must outlive the sign-ins using it.
  ~Browser() {
    for (auto& t : threads_) t.join();
  }

  std::optional<std::string> open(const std::string& url) {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    // Without an answer the browser only records the address, and nothing returns to the listener.
    if (answer_) {
      Params auth = split_pairs(url.substr(url.find('?') + 1));
      // The return runs on its own thread, so open returns before the redirect arrives and the
      // sign-in can start waiting.
      threads_.emplace_back([this, auth] { come_back(redirect_port(auth), answer_(auth)); });
    }
    // nullopt tells the sign-in the browser opened without error.
    return std::nullopt;
  }
  // Static, so a test can send a redirect to any port by hand.
  static void come_back(int port, const std::string& query) {
    test::loopback_request(port, "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::thread> threads_;
};

Params auth_params(const std::string& url) { return split_pairs(url.substr(url.find('?') + 1)); }

Browser::Answer with_code(std::string code) {
  // The state is copied from the address, so the redirect passes the receiver's check.
  return [code](const Params& auth) { return "state=" + param(auth, "state") + "&code=" + code; };
}

class SignInFlow : public ::testing::Test {
 protected:
  SignInSettings settings() const {
    SignInSettings s;
    s.client_id = "123-abc.apps.googleusercontent.com";
    s.client_secret = "GOCSPX-0123456789abcdefghijklmnopq";
    s.authorization_endpoint = "https://accounts.example/o/oauth2/v2/auth";
    // The token endpoint is the loopback server, trusted through the test CA file set below.
    s.token_endpoint = server_.base_url() + "/token";
    s.ca_file = test::test_certificates().ca_file.string();
    return s;
  }
  SignInSystem system(Browser& browser) const {
    SignInSystem parts = system_parts();
    // The browser is captured by reference and must outlive the sign-in.
    parts.open_browser = [&browser](const std::string& url) { return browser.open(url); };
    return parts;
  }
  // Blocks until the callback hands over the result through the promise.
  static SignInResult sign_in(SignInSettings s, SignInSystem parts) {
    std::promise<SignInResult> result;
    run_google_sign_in(std::move(s), std::move(parts),
                       [&result](SignInResult r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }

  std::mutex mutex_;
  // Read by the server's thread and replaced by tests, so every access holds mutex_.
  test::ServerReply token_reply_ = test::reply(200, {}, R"({"id_token":"ID"})");
  test::HttpsServer server_{[this](const test::ReceivedRequest&) {
    std::lock_guard lock(mutex_);
    return token_reply_;
  }};
};

TEST_F(SignInFlow, RequestsCarryTheCallsValues) {
  // In the redirect query `+` becomes a space and %2B becomes `+`, so the code arrives as "4/0Ab
  // c+d". Form-encoding it gives "4%2F0Ab+c%2Bd", the value the body check below expects.
  Browser browser(with_code("4/0Ab+c%2Bd"));
  SignInResult result = sign_in(settings(), system(browser));
  ASSERT_EQ(result.id_token, "ID") << result.failure;

  Params auth = auth_params(browser.urls().at(0));
  EXPECT_TRUE(browser.urls()[0].starts_with("https://accounts.example/o/oauth2/v2/auth?"));
  int port = redirect_port(auth);
  std::vector<std::string> names;
  for (const auto& [n, v] : auth) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                             "code_challenge", "code_challenge_method", "state",
                                             "prompt"}));
  EXPECT_EQ(param(auth, "client_id"), "123-abc.apps.googleusercontent.com");
  EXPECT_EQ(param(auth, "redirect_uri"), "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port));
  EXPECT_EQ(param(auth, "scope"), "openid%20email%20profile");
  // 22 characters is 16 random bytes in base64url.
  EXPECT_EQ(param(auth, "state").size(), 22u);
  EXPECT_EQ(browser.urls()[0].find("GOCSPX"), std::string::npos) << "the secret stays out";

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/token");
  bool form = false;
  for (const auto& [n, v] : requests[0].headers)
    form = form || (ascii_lower(n) == "content-type" && v == "application/x-www-form-urlencoded");
  EXPECT_TRUE(form);
  Params body = split_pairs(requests[0].body);
  ASSERT_EQ(body.size(), 6u) << requests[0].body;
  // The verifier is random, so it is read back from the body's fourth pair and then checked for
  // length and against the challenge.
  std::string verifier = body[3].second;
  EXPECT_EQ(body, (Params{{"client_id", "123-abc.apps.googleusercontent.com"},
                          {"client_secret", "GOCSPX-0123456789abcdefghijklmnopq"},
                          {"code", "4%2F0Ab+c%2Bd"},  // "+" arrived as a space
                          {"code_verifier", verifier},
                          {"redirect_uri", param(auth, "redirect_uri")},
                          {"grant_type", "authorization_code"}}));
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(s256_challenge(verifier), param(auth, "code_challenge"));
  // The listener is closed once the sign-in is done.
  EXPECT_FALSE(test::loopback_port_open(port));
}

TEST_F(SignInFlow, TokenReplies) {
  // The expected failure is exactly the parser's own message, so it is taken from parsing the same
  // body here.
  std::string not_json_error;
  try {
    nlohmann::json ignored = nlohmann::json::parse("<html>oops</html>");
  } catch (const nlohmann::json::exception& e) {
    not_json_error = e.what();
  }
  struct Case {
    test::ServerReply reply;
    std::optional<std::string> token;
    std::string failure = {};
  };
  const std::string utf16_token =
      "\xFF\xFE{\0\"\0i\0d\0_\0t\0o\0k\0e\0n\0\"\0:\0\"\0\xE9\0\"\0}\0"s;
  // Non-200 replies fail with "token_exchange_failed: " and the decoded body. A 200 without a
  // string id_token at the top level fails with no_id_token. A byte order mark overrides the
  // charset. A body one byte over kTokenReplyLimit fails, and a redirect is reported but not
  // followed.
  const Case cases[] = {
      {test::reply(200, {{"Content-Type", "application/json; charset=utf-8"}},
                   R"({"access_token":"A","id_token":"eyJ.x.y","refresh_token":"R"})"),
       "eyJ.x.y"},
      {test::reply(400, {}, R"({"error":"invalid_grant","error_description":"Bad Request"})"),
       std::nullopt,
       R"(token_exchange_failed: {"error":"invalid_grant","error_description":"Bad Request"})"},
      {test::reply(503, {}, ""), std::nullopt, "token_exchange_failed: "},
      {test::reply(200, {}, "<html>oops</html>"), std::nullopt, not_json_error},
      {test::reply(200, {}, R"([{"id_token":"X"}])"), std::nullopt, "no_id_token"},
      {test::reply(200, {}, R"({"id_token":5})"), std::nullopt, "no_id_token"},
      {test::reply(200, {}, R"({"access_token":"A"})"), std::nullopt, "no_id_token"},
      {test::reply(200, {{"Content-Type", "application/json; charset=utf-8"}}, utf16_token),
       "\xC3\xA9"},
      {test::reply(200, {{"Content-Type", "application/json; charset=windows-1252"}},
                   "{\"id_token\":\"\x80\"}"),
       "\xE2\x82\xAC"},
      {test::reply(200, {{"Content-Type", "application/json; charset=windows-1258"}},
                   R"({"id_token":"x"})"),
       "x"},
      {test::reply(400, {{"Content-Type", "text/plain; charset=windows-1255"}}, "\xF9\xEC\xE5\xED"),
       std::nullopt, "token_exchange_failed: \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {test::reply(200, {}, std::string(kTokenReplyLimit + 1, ' ')), std::nullopt,
       "the token reply is larger than 1048576 bytes"},
      {test::reply(307, {{"Location", "https://127.0.0.1:1/token"}}, ""), std::nullopt,
       "the token endpoint redirected to https://127.0.0.1:1/token; not followed"},
  };
  for (const Case& c : cases) {
    // The first 80 bytes of the raw reply name the case in a failure.
    SCOPED_TRACE(c.reply.raw.substr(0, 80));
    {
      std::lock_guard lock(mutex_);
      token_reply_ = c.reply;
    }
    Browser browser(with_code("C"));
    SignInResult result = sign_in(settings(), system(browser));
    EXPECT_EQ(result.id_token, c.token);
    if (!c.token) {
      EXPECT_EQ(result.failure, c.failure);
    }
  }
}

// An error in the redirect ends the sign-in as cancelled with the decoded error, even when a code
// is present. A missing code or wrong state sends no token request, while an empty code is still
// exchanged.
TEST_F(SignInFlow, RedirectOutcomes) {
  struct Case {
    Browser::Answer answer;
    std::string failure;  // empty: a token
    std::size_t token_requests;
  };
  auto state = [](const Params& auth) { return "state=" + param(auth, "state"); };
  const Case cases[] = {
      {[&](const Params& a) { return state(a) + "&error=access_denied&code=C"; },
       "google_sign_in_cancelled: access_denied", 0},
      {[&](const Params& a) { return state(a) + "&error=x%20y"; }, "google_sign_in_cancelled: x y",
       0},
      {[&](const Params& a) { return state(a); }, "no_code_received", 0},
      {[&](const Params& a) { return state(a) + "x&code=C"; }, "state_mismatch", 0},
      {[&](const Params& a) { return state(a) + "&code="; }, "", 1},
  };
  for (const Case& c : cases) {
    // A fresh server for each case, so request counts belong to that case alone.
    test::HttpsServer token_server(
        [](const test::ReceivedRequest&) { return test::reply(200, {}, R"({"id_token":"T"})"); });
    SignInSettings s = settings();
    s.token_endpoint = token_server.base_url() + "/token";
    Browser browser(c.answer);
    SignInResult result = sign_in(s, system(browser));
    EXPECT_EQ(result.failure, c.failure);
    auto requests = token_server.requests();
    ASSERT_EQ(requests.size(), c.token_requests) << c.failure;
    if (c.token_requests) {
      EXPECT_EQ(param(split_pairs(requests[0].body), "code"), "");
    }
  }
}

TEST_F(SignInFlow, FailuresBeforeTheWait) {
  for (int failing_call : {1, 2}) {
    int calls = 0;
    Browser browser(with_code("C"));
    SignInSystem parts = system(browser);
    parts.entropy = [&](std::span<std::uint8_t> out) {
      // Fails only the chosen call. Either of the first two draws failing ends the sign-in before
      // the browser is asked.
      return ++calls != failing_call && system_entropy(out);
    };
    EXPECT_EQ(sign_in(settings(), parts).failure, "rng failed");
    EXPECT_TRUE(browser.urls().empty());
  }

  std::string opened;
  SignInSystem parts = system_parts();
  parts.open_browser = [&](const std::string& url) -> std::optional<std::string> {
    opened = url;
    // The browser's error text becomes the failure word for word.
    return "Failed to execute child process \"xdg-open\" (No such file or directory)";
  };
  EXPECT_EQ(sign_in(settings(), parts).failure,
            "Failed to execute child process \"xdg-open\" (No such file or directory)");
  // The address that was passed still names the port, which must already be closed.
  EXPECT_FALSE(test::loopback_port_open(redirect_port(auth_params(opened))));
}

TEST_F(SignInFlow, TokenEndpointUnreachable) {
  SignInSettings s = settings();
  int closed_port = 0;
  {
    // The listener closes when the block ends, so nothing is expected to answer on this port.
    Listener l = listen_on_loopback();
    closed_port = l.port;
  }
  s.token_endpoint = "https://127.0.0.1:" + std::to_string(closed_port) + "/token";
  Browser browser(with_code("C"));
  SignInResult result = sign_in(s, system(browser));
  EXPECT_FALSE(result.id_token);
  // Matches "connect" in either case.
  EXPECT_NE(result.failure.find("onnect"), std::string::npos) << result.failure;
}

TEST_F(SignInFlow, TwoSignInsAtOnceKeepTheirOwnRedirects) {
  // Both tabs are opened, but redirects are sent by hand below.
  Browser browser;  // opens both tabs, comes back to neither by itself
  std::promise<SignInResult> first, second;
  run_google_sign_in(settings(), system(browser), [&](SignInResult r) { first.set_value(r); });
  run_google_sign_in(settings(), system(browser), [&](SignInResult r) { second.set_value(r); });
  auto urls = browser.urls();
  ASSERT_EQ(urls.size(), 2u);
  Params a = auth_params(urls[0]), b = auth_params(urls[1]);
  // Each sign-in has its own listener, state and challenge.
  EXPECT_NE(redirect_port(a), redirect_port(b));
  EXPECT_NE(param(a, "state"), param(b, "state"));
  EXPECT_NE(param(a, "code_challenge"), param(b, "code_challenge"));

  // The first tab's redirect sent to the second listener ends only the second call.
  Browser::come_back(redirect_port(b), "state=" + param(a, "state") + "&code=C");
  EXPECT_EQ(second.get_future().get().failure, "state_mismatch");
  Browser::come_back(redirect_port(a), "state=" + param(a, "state") + "&code=C");
  EXPECT_EQ(first.get_future().get().id_token, "ID");
  // Only the first sign-in reaches the token endpoint.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The whole sign-in with a real browser: the authorisation endpoint on loopback sends it on to
// the redirect address, as the consent page does, and the browser shows the shell's page.
TEST(SignInBrowser, ChromiumFollowsTheRedirectAndShowsTheSuccessPage) {
  test::HttpsServer server([](const test::ReceivedRequest& req) {
    // This one server plays the consent page, answering the authorisation request with a 302 to
    // the redirect address, and also answers the token request.
    if (req.target.starts_with("/o/oauth2/v2/auth?")) {
      Params auth = split_pairs(req.target.substr(req.target.find('?') + 1));
      std::string to = percent_decode(param(auth, "redirect_uri")) +
                       "/?state=" + param(auth, "state") + "&code=4%2F0AbC&scope=email";
      return test::reply(302, {{"Location", to}}, "");
    }
    return test::reply(200, {{"Content-Type", "application/json"}}, R"({"id_token":"eyJ"})");
  });
  test::TempDir dir;
  SignInSettings s;
  s.client_id = "123-abc.apps.googleusercontent.com";
  s.client_secret = "GOCSPX-0123456789abcdefghijklmnopq";
  s.authorization_endpoint = server.base_url() + "/o/oauth2/v2/auth";
  s.token_endpoint = server.base_url() + "/token";
  s.ca_file = test::test_certificates().ca_file.string();
  // Long enough for a slow browser start. A browser that never comes back fails the test by
  // timeout.
  s.receiver.wait = std::chrono::seconds(120);  // a browser that never comes fails the test

  pid_t chromium = -1;
  SignInSystem parts = system_parts();
  parts.open_browser = [&](const std::string& url) -> std::optional<std::string> {
    std::string profile = "--user-data-dir=" + (dir.path() / "profile").string();
    // --dump-dom prints the final page's DOM to standard output, which the file actions send to
    // dom.html. Standard error goes to stderr.txt.
    std::vector<std::string> args = {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync",
                                     // trusts the loopback server's test certificate
                                     "--ignore-certificate-errors", profile, "--dump-dom", url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir.path() / "dom.html").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir.path() / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawnp looks the name up on PATH.
    int rc = posix_spawnp(&chromium, "chromium", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return "chromium could not be started";
    return std::nullopt;
  };
  std::promise<SignInResult> done;
  run_google_sign_in(s, parts, [&](SignInResult r) { done.set_value(r); });
  SignInResult result = done.get_future().get();
  // A positive pid shows the browser was started, whatever the sign-in result.
  ASSERT_GT(chromium, 0) << result.failure;
  int status = 0;
  // Waiting for the browser to exit ensures dom.html is complete before it is read.
  waitpid(chromium, &status, 0);
  EXPECT_EQ(result.id_token, "eyJ") << result.failure;
  std::string dom = test::read_file(dir.path() / "dom.html");
  EXPECT_NE(dom.find("<h2>You're signed in to BRENK</h2><p>You can close this tab.</p>"),
            std::string::npos)
      << dom << test::read_file(dir.path() / "stderr.txt");
}

}  // namespace
}  // namespace brenk::signin
