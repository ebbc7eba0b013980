/*
 * Checks the shell's command dispatcher: the size of its command table, that unknown names are
 * declined without an answer, the exact texts for bad arguments, and that commands run as tasks
 * answer through the request's responder, also when their body throws. Most cases go through
 * test::call and read the Answer variant, which holds either JSON or an ErrorAnswer.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

#include "config/build_settings.h"
#include "support/call.h"

namespace brenk::shell {
namespace {

using host::Json;
using test::call;

// Adding or removing a command changes this count and must update the test.
TEST(Dispatcher, TableHoldsTheSeventeenCommands) { EXPECT_EQ(command_table().size(), 17u); }

TEST(Dispatcher, UnknownNamesAreLeftToTheHost) {
  // Names match exactly: a different case, a trailing space, the empty name and plugin-style names
  // all fall through to the host.
  for (const char* name : {"Web_log", "web_log ", "", "plugin:app|version", "nope"}) {
    host::CommandRequest req;
    req.name = name;
    bool touched = false;
    // invoke_handler returning false must leave the responder uncalled, so the host can still
    // answer the request itself.
    req.responder = host::Responder([&](host::Answer) { touched = true; });
    EXPECT_FALSE(invoke_handler(std::move(req))) << name;
    EXPECT_FALSE(touched);
  }
}

struct ArgCase {
  const char* command;
  Json body;
  const char* error;
};

// Each text gives the argument, the command and then the reason; 18446744073709551616 is 2^64, one
// past the largest u64, so it arrives as a floating point and is refused by its type, and an array
// body has no keys, so ev is reported missing.
TEST(Dispatcher, InvalidArgumentTexts) {
  const ArgCase cases[] = {
      {"web_log",
       {{"lines", "40"}},
       "invalid args `lines` for command `web_log`: invalid type: string \"40\", expected u64"},
      {"web_log",
       {{"lines", -1}},
       "invalid args `lines` for command `web_log`: invalid value: integer `-1`, expected u64"},
      {"web_log",
       {{"lines", 1.5}},
       "invalid args `lines` for command `web_log`: invalid type: floating point `1.5`, expected "
       "u64"},
      {"web_log",
       {{"lines", 18446744073709551616.0}},
       "invalid args `lines` for command `web_log`: invalid type: floating point "
       "`1.8446744073709552e+19`, "
       "expected u64"},
      {"web_note",
       {{"detail", "x"}},
       "invalid args `ev` for command `web_note`: command web_note missing required key ev"},
      {"web_note",
       {{"ev", nullptr}},
       "invalid args `ev` for command `web_note`: invalid type: null, expected a string"},
      {"web_note",
       {{"ev", 5}},
       "invalid args `ev` for command `web_note`: invalid type: integer `5`, expected a string"},
      {"web_note",
       {{"ev", "boot"}, {"detail", true}},
       "invalid args `detail` for command `web_note`: invalid type: boolean `true`, expected a "
       "string"},
      {"web_note", Json::array({1, 2}),
       "invalid args `ev` for command `web_note`: command web_note missing required key ev"},
      {"web_ready",
       {{"gen", -1}},
       "invalid args `gen` for command `web_ready`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.body);
    ASSERT_TRUE(std::holds_alternative<host::ErrorAnswer>(answer)) << c.command << " " << c.body;
    EXPECT_EQ(std::get<host::ErrorAnswer>(answer).value, c.error);
  }
}

TEST(Dispatcher, BytesPayloadWhereJsonIsExpected) {
  // A bytes payload has no keys, so a command expecting JSON reports the first key it needed.
  auto answer = call("web_log", host::Bytes{1, 2, 3});
  ASSERT_TRUE(std::holds_alternative<host::ErrorAnswer>(answer));
  EXPECT_EQ(
      std::get<host::ErrorAnswer>(answer).value,
      "invalid args `lines` for command `web_log`: command web_log expected a value for key lines "
      "but the IPC call used a bytes payload");
}

TEST(Dispatcher, TaskCommandsAnswerFromTheRuntime) {
  // verify_owner runs as a task; its bad arguments are answered after the dispatcher returned.
  auto answer = call("verify_owner", Json{{"reason", 3}});
  ASSERT_TRUE(std::holds_alternative<host::ErrorAnswer>(answer));
  EXPECT_EQ(std::get<host::ErrorAnswer>(answer).value,
            "invalid args `reason` for command `verify_owner`: invalid type: integer `3`, expected "
            "a string");
}

TEST(Dispatcher, GoogleSignInCommands) {
  // google_desktop_ready answers true for every body tried, whether JSON object, null, array or
  // bytes.
  for (const auto& body : std::vector<std::variant<Json, host::Bytes>>{
           Json::object(), Json(nullptr), Json::array({1}), host::Bytes{1, 2}}) {
    auto answer = call("google_desktop_ready", body);
    ASSERT_TRUE(std::holds_alternative<Json>(answer));
    EXPECT_EQ(std::get<Json>(answer), Json(true));
  }
  // The not-set-up error is expected only from builds whose client id is empty; otherwise the rest
  // of the test is skipped.
  if (config::build::kGoogleClientId[0] != '\0') GTEST_SKIP() << "built with a client id";
  auto answer = call("google_desktop_sign_in", Json::object());
  ASSERT_TRUE(std::holds_alternative<host::ErrorAnswer>(answer));
  EXPECT_EQ(std::get<host::ErrorAnswer>(answer).value,
            "Google sign-in is not set up in this build: it has no Google client identifier");
}

TEST(Dispatcher, ATaskBodyThatThrowsAnswersWithAnErrorText) {
  // A thrown std::exception answers with its what() text; anything else thrown gives the fixed
  // text "command failed".
  const std::pair<CommandBody, const char*> cases[] = {
      {[](host::CommandRequest&) { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {[](host::CommandRequest&) { throw 7; }, "command failed"},
  };
  for (const auto& [body, text] : cases) {
    std::promise<host::Answer> answered;
    host::CommandRequest req;
    // The answer comes back through a promise, so get() waits until the task has called the
    // responder, whichever thread it ran on.
    req.responder = host::Responder([&](host::Answer a) { answered.set_value(std::move(a)); });
    run_task(std::move(req), body);
    host::Answer answer = answered.get_future().get();
    ASSERT_TRUE(std::holds_alternative<host::ErrorAnswer>(answer)) << text;
    EXPECT_EQ(std::get<host::ErrorAnswer>(answer).value, text);
  }
}

}  // namespace
}  // namespace brenk::shell
