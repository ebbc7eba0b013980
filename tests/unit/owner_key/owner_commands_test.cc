/*
 * Runs the owner commands through the shell dispatcher against an in-memory keychain and a
 * scripted owner check, which each test installs as the current platform. Commands are sent with
 * the call helper, and the answer is read back as JSON or as error text. Before each command that
 * prompts, a test queues a scripted step, then checks which reasons the owner was shown and how
 * many keychain calls were made. The last test drives invoke_handler directly, with a responder
 * that fills a promise, so a command can still be pending while others run.
 */
#include "owner_key/owner_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "config/built_in_config.h"
#include "platform/headless/memory_keychain.h"
#include "platform/headless/scripted_owner_check.h"
#include "platform/platform.h"
#include "shell/dispatcher.h"
#include "support/call.h"
#include "support/config_app.h"
#include "support/openssl_cli.h"

namespace brenk::owner_key {
namespace {

using host::Json;
using test::call;
using Step = platform::ScriptedOwnerCheck::Step;

// The dispatcher's commands against a scripted owner check and a keychain in memory.
class OwnerCommandsTest : public ::testing::Test {
 protected:
  // The current platform is saved before anything else so that TearDown can put it back. Only the
  // keychain and the owner check are replaced in the copy; every other platform member stays as it
  // was installed.
  void SetUp() override {
    saved_ = platform::current();
    platform::Platform mine = saved_;
    mine.keychain = keychain_;
    mine.owner_check = owner_;
    platform::install(mine);
  }
  // The saved platform is restored even when a test installed yet another one, as
  // CanVerifyOwnerIgnoresItsBody does, so no test sees another test's platform.
  void TearDown() override { platform::install(saved_); }

  // The JSON value answered, or the error text behind "error: ".
  static Json value_of(const host::Answer& answer) {
    // Successes and failures fold into one Json, so a single EXPECT_EQ can compare either kind of
    // answer. An answer that is neither kind yields the bare text "error: ", because error_of then
    // returns an empty string.
    if (auto* value = std::get_if<Json>(&answer)) return *value;
    return "error: " + error_of(answer);
  }
  // This returns "" for any answer that is not an ErrorAnswer, so comparing it against an expected
  // message fails visibly when the command succeeded.
  static std::string error_of(const host::Answer& answer) {
    auto* error = std::get_if<host::ErrorAnswer>(&answer);
    return error ? error->value.get<std::string>() : "";
  }

  // These are shared pointers because the same objects are installed into the platform and
  // inspected afterwards by the tests.
  std::shared_ptr<platform::MemoryKeychain> keychain_ =
      std::make_shared<platform::MemoryKeychain>();
  std::shared_ptr<platform::ScriptedOwnerCheck> owner_ =
      std::make_shared<platform::ScriptedOwnerCheck>();
  platform::Platform saved_;
};

// Each malformed body yields a message naming the command and the failing key. The message tells a
// missing key apart from a key of the wrong type, and an array body counts as missing the key.
TEST_F(OwnerCommandsTest, BadArgumentsAreAnsweredBeforeAnyPromptOrKeychainCall) {
  const struct {
    const char* command;
    Json body;
    const char* error;
  } cases[] = {
      {"verify_owner", Json::object(),
       "invalid args `reason` for command `verify_owner`: command verify_owner missing required "
       "key reason"},
      {"verify_owner",
       {{"reason", nullptr}},
       "invalid args `reason` for command `verify_owner`: invalid type: null, expected a string"},
      {"sa_key_create",
       {{"reason", "r"}},
       "invalid args `email` for command `sa_key_create`: command sa_key_create missing required "
       "key email"},
      {"sa_key_create",
       {{"email", "a@b.c"}, {"reason", 1}},
       "invalid args `reason` for command `sa_key_create`: invalid type: integer `1`, expected a "
       "string"},
      {"sa_key_sign",
       {{"email", "a@b.c"}, {"reason", "r"}},
       "invalid args `challenge` for command `sa_key_sign`: command sa_key_sign missing required "
       "key challenge"},
      {"sa_key_sign",
       {{"email", true}, {"challenge", "c"}, {"reason", "r"}},
       "invalid args `email` for command `sa_key_sign`: invalid type: boolean `true`, expected a "
       "string"},
      {"sa_key_status", Json::array(),
       "invalid args `email` for command `sa_key_status`: command sa_key_status missing required "
       "key email"},
      {"sa_key_delete",
       {{"email", 5}},
       "invalid args `email` for command `sa_key_delete`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.command, c.body)), c.error) << c.command;
  // A bytes payload sent where JSON keys are expected gets a message of its own.
  EXPECT_EQ(error_of(call("sa_key_status", host::Bytes{1})),
            "invalid args `email` for command `sa_key_status`: command sa_key_status expected a "
            "value for key email but the IPC call used a bytes payload");
  // No step was ever queued. Empty reasons and zero keychain calls therefore show that every case
  // was rejected before any prompt or keychain access.
  EXPECT_TRUE(owner_->reasons().empty());
  EXPECT_EQ(keychain_->calls(), 0);
}

TEST_F(OwnerCommandsTest, VerifyOwnerAnswersTheCheckAndPromptsEveryTime) {
  // One step is used per call, in queue order: Confirm gives true, Cancel gives false, Confirm
  // gives true, and Drop, which gives up the reply, gives false.
  for (Step step : {Step::Confirm, Step::Cancel, Step::Confirm, Step::Drop}) owner_->push(step);
  // The non-ASCII characters check that the reason reaches the owner check unchanged.
  const std::string reason = "open Money — Geld";
  for (bool expected : {true, false, true, false})
    EXPECT_EQ(value_of(call("verify_owner", Json{{"reason", reason}})), Json(expected));
  // Four identical reasons show that every call prompted afresh rather than reusing an earlier
  // confirmation.
  EXPECT_EQ(owner_->reasons(), std::vector<std::string>(4, reason));
}

TEST_F(OwnerCommandsTest, CanVerifyOwnerIgnoresItsBody) {
  // Whatever the body, JSON of any shape or a bytes payload, the command answers true, and no step
  // needs to be queued.
  for (Json body : {Json::object(), Json(nullptr), Json{{"reason", 1}}}) {
    EXPECT_EQ(value_of(call("can_verify_owner", body)), Json(true));
    EXPECT_EQ(value_of(call("can_verify_owner", host::Bytes{1, 2})), Json(true));
  }
  platform::Platform unable = platform::current();
  // This check has an empty script and reports that it cannot prompt. TearDown reinstalls the
  // saved platform afterwards.
  unable.owner_check =
      std::make_shared<platform::ScriptedOwnerCheck>(std::deque<Step>{}, /*can_prompt=*/false);
  platform::install(unable);
  EXPECT_EQ(value_of(call("can_verify_owner", Json::object())), Json(false));
  // Asking whether the owner can be verified never prompts the owner.
  EXPECT_TRUE(owner_->reasons().empty());
}

TEST_F(OwnerCommandsTest, TheOwnerKeyThroughTheCommands) {
  // The service name is the app identifier plus a fixed suffix. Looking up items directly in the
  // keychain needs this same service name.
  const std::string service = test::test_app().config().identifier + ".superadmin-key";
  owner_->push(Step::Confirm);
  // The address has a leading space and capital letters. It is stored under its trimmed,
  // lowercased form, and the status command finds it under yet another spelling.
  auto created = call("sa_key_create", Json{{"email", " Op@Example.com"}, {"reason", "r"}});
  ASSERT_TRUE(std::holds_alternative<Json>(created)) << error_of(created);
  std::string public_key = std::get<Json>(created).get<std::string>();
  EXPECT_TRUE(keychain_->item({service, "op@example.com"}));
  EXPECT_EQ(value_of(call("sa_key_status", Json{{"email", "OP@example.com"}})), Json(true));

  // The confirmation arrives from another thread, and the sign command still picks it up.
  owner_->push(Step::ConfirmFromThread);
  auto signed_ = call("sa_key_sign", Json{{"email", "op@example.com"},
                                          {"challenge", "abc"},
                                          {"reason", "sign in to Dudez Ovida"}});
  ASSERT_TRUE(std::holds_alternative<Json>(signed_)) << error_of(signed_);
  // The signature is checked with openssl over the exact challenge bytes, using the public key
  // that creation returned.
  EXPECT_TRUE(
      test::openssl_verifies_base64(public_key, std::get<Json>(signed_).get<std::string>(), "abc"));

  // A cancelled prompt turns into the error "cancelled" and leaves the key in place, which the
  // first delete below confirms by answering true.
  owner_->push(Step::Cancel);
  EXPECT_EQ(
      error_of(call("sa_key_sign",
                    Json{{"email", "op@example.com"}, {"challenge", "abc"}, {"reason", "r"}})),
      "cancelled");
  // Delete reports whether it removed anything: true the first time, false once the item is gone.
  EXPECT_EQ(value_of(call("sa_key_delete", Json{{"email", "op@example.com"}})), Json(true));
  EXPECT_EQ(value_of(call("sa_key_delete", Json{{"email", "op@example.com"}})), Json(false));
  EXPECT_EQ(value_of(call("sa_key_status", Json{{"email", "op@example.com"}})), Json(false));
  // Once the key is deleted, signing fails with the no-key error and uses no queued step.
  EXPECT_EQ(
      error_of(call("sa_key_sign",
                    Json{{"email", "op@example.com"}, {"challenge", "abc"}, {"reason", "r"}})),
      "no key on this Mac");
}

// A keychain that does not answer holds neither the dispatcher nor the calls after it: status
// and delete answer from off the calling thread, once the keychain answers or their limit passes.
TEST_F(OwnerCommandsTest, AKeychainThatDoesNotAnswerHoldsNoOtherCall) {
  const std::string service = test::test_app().config().identifier + ".superadmin-key";
  // One byte of content is enough for status to answer true and for delete to find the item.
  keychain_->put({service, "held@x.com"}, SecretBytes{1});
  const struct {
    const char* command;
    bool answers;  // the keychain answers before the limit passes
    Json value;
  } cases[] = {
      {"sa_key_status", false, false},
      {"sa_key_status", true, true},
      {"sa_key_delete", true, true},
  };
  for (const auto& c : cases) {
    // A held keychain blocks every call until release.
    keychain_->hold();
    // The promise is shared with the responder, which may run on another thread after this
    // iteration has moved on.
    auto promise = std::make_shared<std::promise<host::Answer>>();
    auto answer = promise->get_future();
    host::CommandRequest req;
    req.name = c.command;
    req.body = Json{{"email", "held@x.com"}};
    req.app = &test::test_app();
    req.responder =
        host::Responder([promise](host::Answer a) { promise->set_value(std::move(a)); });
    // invoke_handler only accepts the request here; the answer comes later through the responder.
    ASSERT_TRUE(shell::invoke_handler(std::move(req)));
    EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.command;
    // Another command answers while the first is still waiting, which shows that the dispatcher
    // itself is not blocked.
    EXPECT_EQ(value_of(call("google_desktop_ready", Json::object())), Json(true));
    if (c.answers) {
      // Released while the call waits in the keychain (or at once, should it have answered).
      while (keychain_->waiting() == 0 &&
             answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      }
      // Releasing the hold lets the pending keychain call return, so the command answers with the
      // item's actual state.
      keychain_->release();
    }
    // The generous wait also covers the case where the command's own limit has to pass first.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.command;
    EXPECT_EQ(value_of(answer.get()), c.value) << c.command;
    // The hold is released in every case, including the one that ran out its limit while held, so
    // the next iteration starts its own hold.
    keychain_->release();
  }
  // Only the delete case removes the item.
  EXPECT_FALSE(keychain_->item({service, "held@x.com"}));
}

}  // namespace
}  // namespace brenk::owner_key
