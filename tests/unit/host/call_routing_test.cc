/*
 * Tests how the host routes a page's calls, driven through a headless app. The fixture grants a
 * few plugin commands to local callers of the window labelled main and gives the config one
 * window. builder() supplies the invoke key, a handler for the app's own commands that counts
 * every call reaching it, and a demo plugin with one command. The tests check answers and refusals
 * (by key, origin, access rules, argument depth and the keepalive byte bound), which pages and
 * origins count as the app's own, event delivery to the page, and what page_gone does to running
 * calls.
 */
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"

namespace brenk::host {
namespace {

using headless::HeadlessApp;

// Checks the alternative first, so a success answer yields the marker text and a mismatch reads
// clearly in the test output instead of std::get throwing.
std::string error_text(const Answer& a) {
  if (!std::holds_alternative<ErrorAnswer>(a)) return "<not an error>";
  return std::get<ErrorAnswer>(a).value.get<std::string>();
}

// Builds a grant for local callers of the window labelled main; the optional scope is what the
// demo's scoped command reads back, so 3 answers [3].
config::CommandGrant local_main(std::optional<std::uint64_t> scope = std::nullopt) {
  return {Origin::Local, {"main"}, {}, scope};
}

class Routing : public ::testing::Test {
 protected:
  // Each grant is chosen for one refusal path. "absent" is granted but demo has no such command,
  // and ghost is no registered plugin, so both reach "not found". other_window is granted only to
  // "settings", so calls from main are refused by the access rules.
  Routing() {
    rules.allowed["plugin:demo|scoped"] = {local_main(3)};
    rules.allowed["plugin:demo|absent"] = {local_main()};
    rules.allowed["plugin:ghost|run"] = {local_main()};
    rules.allowed["plugin:demo|other_window"] = {{Origin::Local, {"settings"}, {}, std::nullopt}};
    for (const char* c : {"listen", "unlisten", "emit", "emit_to"}) {
      rules.allowed[std::string("plugin:event|") + c] = {local_main()};
    }
    // config.access is a raw pointer to rules; rules is declared before config, so it is destroyed
    // after config.
    config.windows.emplace_back();
    config.access = &rules;
  }

  // The 20-character key is the one call_with_key tests alter in its last digit. A handler answer
  // of false leaves the command unhandled, which the callers see as "Command <name> not found".
  HostBuilder builder() {
    HostBuilder b;
    b.invoke_key = "01234567890123456789";
    b.handlers.invoke = [this](CommandRequest&& req) {
      // Counted before the name is checked, so own_calls shows how many calls got past refusal,
      // whether or not a command matched.
      ++own_calls;
      if (req.name == "echo") {
        // Echoes the JSON body back; a Bytes body would make std::get throw.
        req.responder.respond(std::get<Json>(req.body));
        return true;
      }
      if (req.name == "later") {
        // Answers from a worker thread, as task commands do.
        std::thread([r = req.responder] { r.respond(Json("from a worker")); }).detach();
        return true;
      }
      // The exception's message becomes the error answer, "broken body".
      if (req.name == "throws") throw std::runtime_error("broken body");
      return false;
    };
    Plugin demo{"demo", {}};
    // Answers with the scopes of the grant that let the call through.
    demo.commands["scoped"] = [](PluginCall& call) {
      call.request.responder.respond(Json(call.scopes));
    };
    b.plugins.push_back(std::move(demo));
    return b;
  }

  config::AccessRules rules;
  config::BuiltInConfig config;
  int own_calls = 0;
};

// Names match exactly: a different case or a trailing space is "not found".
TEST_F(Routing, OwnCommands) {
  HeadlessApp app(builder(), config, nullptr);
  EXPECT_EQ(std::get<Json>(app.call("echo", Json{{"a", 1}})), (Json{{"a", 1}}));
  EXPECT_EQ(std::get<Json>(app.call("later")), Json("from a worker"));
  EXPECT_EQ(error_text(app.call("Echo")), "Command Echo not found");
  EXPECT_EQ(error_text(app.call("echo ")), "Command echo  not found");
  EXPECT_EQ(error_text(app.call("throws")), "broken body");
}

// A key differing only in its last digit, and an empty key, are both refused. own_calls stays 0,
// so no refused call reached the handler.
TEST_F(Routing, RefusalsRunNothing) {
  HeadlessApp app(builder(), config, nullptr);
  EXPECT_EQ(error_text(app.call_with_key("01234567890123456788", "echo", Json::object())),
            "invalid invoke key");
  EXPECT_EQ(error_text(app.call_with_key("", "echo", Json::object())), "invalid invoke key");
  // A foreign caller is refused as such, key or not.
  for (const char* key : {"01234567890123456789", "wrong"}) {
    EXPECT_EQ(error_text(app.call_with_key(key, "echo", Json::object(), {}, Origin::Remote)),
              "Command echo not allowed by ACL");
  }
  EXPECT_EQ(own_calls, 0);
}

TEST_F(Routing, OwnPagesAreThoseOfTheOwnSchemeAndTheDevelopmentOriginWhereAllowed) {
  const std::tuple<const char*, bool, bool> cases[] = {
      // address, own without / with the development origin
      {"brenk://localhost/index.html", true, true},
      {"brenk://localhost/", true, true},
      {"brenk://localhost", false, false},
      {"brenk://localhost.evil/", false, false},
      {"brenk://localhost:1/", false, false},
      {"http://localhost:5199/src/main.ts", false, true},
      {"http://localhost:51990/", false, false},
      {"http://localhost:5199.evil/", false, false},
      {"https://localhost:5199/", false, false},
      {"data:text/html,x", false, false},
  };
  HeadlessApp plain(builder(), config, nullptr);
  // plain was built before dev_origin was set, and the test expects plain still to refuse the
  // development origin.
  config.dev_origin = "http://localhost:5199";
  HeadlessApp dev(builder(), config, nullptr);
  for (const auto& [url, own, own_with_dev] : cases) {
    EXPECT_EQ(plain.core().is_own_page(url), own) << url;
    EXPECT_EQ(dev.core().is_own_page(url), own_with_dev) << url;
  }
  EXPECT_TRUE(dev.core().is_own_origin("http://localhost:5199"));
  // Origins compare as whole text: a trailing slash, the loopback address, "null" and an empty
  // string are all refused.
  for (const char* other : {"null", "http://localhost:5199/", "http://127.0.0.1:5199", ""}) {
    EXPECT_FALSE(dev.core().is_own_origin(other)) << other;
  }
  EXPECT_FALSE(plain.core().is_own_origin("http://localhost:5199"));
}

// kMaxArgumentDepth levels are accepted and one more is refused, with the message naming 512
// levels.
TEST_F(Routing, ArgumentsNestedTooDeeplyAreRefusedAtTheChannel) {
  HeadlessApp app(builder(), config, nullptr);
  // Parsed from text: building it by copies would itself recurse.
  auto nested = [](std::size_t levels, bool objects) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
      open += objects ? "{\"a\":" : "[";
      close += objects ? "}" : "]";
    }
    return Json::parse(open + "1" + close);
  };
  for (bool objects : {false, true}) {
    Json fits = nested(kMaxArgumentDepth, objects);
    EXPECT_EQ(std::get<Json>(app.call("echo", fits)), fits);
    for (const char* name : {"echo", "plugin:event|emit"}) {
      EXPECT_EQ(error_text(app.call(name, nested(kMaxArgumentDepth + 1, objects))),
                std::string("the arguments of ") + name + " nest deeper than 512 levels");
    }
  }
  // What a page can send: far deeper than any stack could copy recursively.
  EXPECT_EQ(error_text(app.call("plugin:event|emit", nested(65000, false))),
            "the arguments of plugin:event|emit nest deeper than 512 levels");
  // Only the two accepted echo calls, one with arrays and one with objects, reached the handler.
  // The deep refusals did not, and emit is a plugin command.
  EXPECT_EQ(own_calls, 2);
}

// When the page goes, its calls still running are cancelled, but for keepalive ones, which run
// to their end; those hold at most kMaxKeepaliveBytes of payload together until they answer.
TEST_F(Routing, KeepaliveCallsOutliveTheirPageWithinTheirBound) {
  // The handler keeps every responder and a cancel counter, both indexed by the order in which
  // calls reached it. Refused calls get no slot.
  HostBuilder b = builder();
  std::vector<Responder> running;
  std::vector<int> cancelled;
  b.handlers.invoke = [&](CommandRequest&& req) {
    std::size_t at = running.size();
    cancelled.push_back(0);
    req.responder.on_cancel([&cancelled, at] { ++cancelled[at]; });
    running.push_back(req.responder);
    return true;
  };
  HeadlessApp app(std::move(b), config, nullptr);
  std::vector<std::optional<Answer>> answers;
  // Calls handle_call directly so the keepalive flag can be set; each call's answer slot stays
  // empty until it is answered.
  auto send = [&](std::variant<Json, Bytes> body, bool keepalive) {
    CommandRequest req;
    req.name = "send";
    req.body = std::move(body);
    std::size_t at = answers.size();
    answers.emplace_back();
    req.responder = Responder([&answers, at](Answer a) { answers[at] = std::move(a); });
    app.core().handle_call(app.core().invoke_key(), std::move(req), {}, keepalive);
  };
  struct Case {
    std::variant<Json, Bytes> body;
    bool keepalive;
    bool runs;  // refused otherwise
    bool outlives_page;
  };
  // Worked bound: 40000 + 25004 + 532 = 65536 for the first three keepalive calls. Then one more
  // byte, or the object's "{}" text, no longer fits. The 100000-byte call is not keepalive and
  // runs, and the empty keepalive call adds 0 and fits.
  const Case cases[] = {
      {Bytes(40000), true, true, true},
      {Json::array({std::string(25000, 'j')}), true, true, true},  // 25,004 bytes as text
      {Bytes(532), true, true, true},                              // 65,536 together
      {Bytes(1), true, false, false},
      {Json::object(), true, false, false},
      {Bytes(100000), false, true, false},  // the bound is the keepalive calls' alone
      {Bytes(), true, true, true},
  };
  for (const auto& c : cases) send(c.body, c.keepalive);
  // Cancels the one running non-keepalive call and leaves the keepalive calls running.
  app.core().page_gone();
  std::size_t run = 0;
  // run counts only the calls that reached the handler, because cancelled and running hold no
  // slots for refused calls.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].runs) {
      ASSERT_TRUE(answers[i]) << i;
      EXPECT_EQ(error_text(*answers[i]),
                "keepalive requests in flight may hold at most 65536 bytes together")
          << i;
      continue;
    }
    EXPECT_FALSE(answers[i]) << i;
    EXPECT_EQ(cancelled[run++], cases[i].outlives_page ? 0 : 1) << i;
  }
  ASSERT_EQ(run, running.size());
  // An answer reaches the caller and frees what the call held.
  running[0].respond(Json("sent"));
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(std::get<Json>(*answers[0]), Json("sent"));
  send(Bytes(40000), true);
  EXPECT_FALSE(answers.back());
  EXPECT_EQ(running.size(), run + 1);
}

// unlisted has no grant and other_window is granted only to settings, so both are refused by the
// access rules. absent and ghost pass the rules and then find no command. "plugin:" names no
// command and is refused by the rules. own_calls stays 0 because plugin commands never reach
// handlers.invoke.
TEST_F(Routing, PluginCommandsGoThroughTheAccessRules) {
  HeadlessApp app(builder(), config, nullptr);
  EXPECT_EQ(std::get<Json>(app.call("plugin:demo|scoped")), Json::array({3}));
  const std::pair<const char*, const char*> refused[] = {
      {"plugin:demo|unlisted", "Command plugin:demo|unlisted not allowed by ACL"},
      {"plugin:demo|other_window", "Command plugin:demo|other_window not allowed by ACL"},
      {"plugin:demo|absent", "Command plugin:demo|absent not found"},
      {"plugin:ghost|run", "Command plugin:ghost|run not found"},
      {"plugin:", "Command plugin: not allowed by ACL"},
  };
  for (const auto& [name, text] : refused) EXPECT_EQ(error_text(app.call(name)), text) << name;
  EXPECT_EQ(error_text(app.call("plugin:demo|scoped", Json::object(), {}, Origin::Remote)),
            "Command plugin:demo|scoped not allowed by ACL");
  EXPECT_EQ(own_calls, 0);
}

TEST_F(Routing, EventsReachTheListenersOfThePage) {
  HeadlessApp app(builder(), config, nullptr);
  // Listens for any target; the answer is the listener's id, used later to unlisten.
  auto listen = [&](const char* event, unsigned handler) {
    return std::get<Json>(
        app.call("plugin:event|listen",
                 Json{{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler}}));
  };
  Json menu_id = listen("brenk-menu-go", 7);
  listen("brenk-web-staged", 8);
  ASSERT_TRUE(menu_id.is_number_unsigned());

  // Native emission from a worker thread is delivered on the main thread.
  std::thread([&] { app.emit("brenk-menu-go", Json("/money")); }).join();
  // An emit from another thread produces no script until the main loop is pumped.
  EXPECT_TRUE(app.fake_webview().scripts().empty());
  app.pump();
  auto scripts = app.fake_webview().scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("\"brenk-menu-go\",\"/money\""), std::string::npos) << scripts[0];
  EXPECT_NE(scripts[0].find("\"handler\":7"), std::string::npos) << scripts[0];
  ASSERT_EQ(app.emitted().size(), 1u);
  EXPECT_EQ(app.emitted()[0].payload, Json("/money"));

  // The page's own emits, to all and to another web view.
  EXPECT_EQ(std::get<Json>(
                app.call("plugin:event|emit", Json{{"event", "brenk-web-staged"}, {"payload", 1}})),
            Json(nullptr));
  // Across both page emits the script count rises from one to two.
  EXPECT_EQ(std::get<Json>(app.call("plugin:event|emit_to", Json{{"target", {{"label", "other"}}},
                                                                 {"event", "brenk-web-staged"}})),
            Json(nullptr));
  app.pump();
  EXPECT_EQ(app.fake_webview().scripts().size(), 2u);

  // After unlistening by the id that listen returned, a new native emit adds no script.
  EXPECT_EQ(std::get<Json>(app.call("plugin:event|unlisten",
                                    Json{{"event", "brenk-menu-go"}, {"eventId", menu_id}})),
            Json(nullptr));
  app.emit("brenk-menu-go", Json("/"));
  app.pump();
  EXPECT_EQ(app.fake_webview().scripts().size(), 2u);

  // A reload takes the page's listeners with it.
  app.fake_webview().reload();
  // A reload removes the page's listeners, so the count drops to zero.
  EXPECT_EQ(app.core().events().listener_count("brenk-web-staged"), 0u);

  // Event names are validated, and a missing handler is reported as invalid arguments naming the
  // missing key.
  EXPECT_EQ(
      error_text(app.call("plugin:event|listen", Json{{"event", "bad name"}, {"handler", 1u}})),
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(error_text(app.call("plugin:event|listen", Json{{"event", "x"}})),
            "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen "
            "missing "
            "required key handler");
}

// A call's channel failed and the page sent it once more over a channel that cannot take bytes
// as they arrive; the page goes while its answer is read whole for the repeat: the answer's
// stream is let go at once, which stops its producer, and the repeat is answered.
TEST_F(Routing, ARepeatWaitingForItsAnswerEndsWithThePage) {
  // The handler keeps the latest responder. The first call takes streams and the repeat does not,
  // and both carry the same id "pg.1".
  std::optional<Responder> running;
  auto b = builder();
  b.handlers.invoke = [&](CommandRequest&& req) {
    running = req.responder;
    return true;
  };
  HeadlessApp app(std::move(b), config, nullptr);
  auto call = [&](bool takes_streams, std::vector<Answer>& answers) {
    CommandRequest req;
    req.name = "fetch";
    req.responder =
        Responder([&answers](Answer a) { answers.push_back(std::move(a)); }, takes_streams);
    app.core().handle_call("01234567890123456789", std::move(req), "pg.1");
  };
  std::vector<Answer> first, repeat;
  call(true, first);
  ASSERT_TRUE(running);
  call(false, repeat);
  auto [out, reader] = ByteStream::open();
  // The answer is a stream: the first caller can take it as it comes, while the repeat must wait
  // for it whole.
  running->respond(StreamedBytes{std::move(reader), std::nullopt, 1u << 20});
  EXPECT_EQ(out->push(Bytes(5000, 1)), ByteStream::Push::More);
  // While the stream is still producing, the repeat has no answer yet.
  EXPECT_TRUE(repeat.empty());
  // Ending the page drops the stream, so the next push reports Gone. The repeat is then answered,
  // and the first caller holds exactly one answer.
  app.core().page_gone();
  EXPECT_EQ(out->push(Bytes(5000, 1)), ByteStream::Push::Gone);
  EXPECT_EQ(repeat.size(), 1u);
  EXPECT_EQ(first.size(), 1u);
}

// run calls setup before the backend's callback, and exit(3) from another thread ends the loop
// with run returning 3.
TEST_F(Routing, HeadlessBackendRunsSetupThenTheLoopUntilExit) {
  bool set_up = false;
  auto b = builder();
  b.handlers.setup = [&](App&) { set_up = true; };
  headless::HeadlessBackend backend([&](HeadlessApp& app) {
    EXPECT_TRUE(set_up);
    std::thread([&app] { app.exit(3); }).detach();
  });
  EXPECT_EQ(backend.run(std::move(b), config, nullptr), 3);
}

}  // namespace
}  // namespace brenk::host
