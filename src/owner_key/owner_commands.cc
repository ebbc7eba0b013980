#include "owner_key/owner_commands.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/built_in_config.h"
#include "host/app.h"
#include "host/command_args.h"
#include "owner_key/blocking_answer.h"
#include "owner_key/owner_key.h"
#include "platform/platform.h"

namespace brenk::owner_key {

namespace {

using host::text_arg;

// The application identifier names the keychain service. The host always hands over the
// application; a call without one is answered with an error rather than a made-up service.
std::optional<std::string> identifier(const host::CommandRequest& req) {
  // The answer is a copy of the identifier from the application's config.
  if (!req.app) return std::nullopt;
  return req.app->config().identifier;
}
constexpr const char* kNoApplication = "the call reached no application";

// Stand-ins for a platform without a keychain or an owner check: nothing is stored, nobody
// confirms.
class NoKeychain : public platform::Keychain {
 public:
  platform::KeychainStatus copy_matching(const platform::KeychainItemQuery&, SecretBytes&,
                                         platform::KeychainLimit) override {
    // Every operation reports the not-available code. read_superadmin_key therefore finds no key,
    // delete reports false and create fails with the status text.
    return refused();
  }
  platform::KeychainStatus add(const platform::KeychainItemQuery&, const SecretBytes&,
                               platform::KeychainLimit) override {
    return refused();
  }
  platform::KeychainStatus update(const platform::KeychainItemQuery&, const SecretBytes&,
                                  platform::KeychainLimit) override {
    return refused();
  }
  platform::KeychainStatus remove(const platform::KeychainItemQuery&,
                                  platform::KeychainLimit) override {
    return refused();
  }

 private:
  static platform::KeychainStatus refused() {
    return {platform::kKeychainNotAvailable, "no keychain on this system"};
  }
};

class NoOwnerCheck : public platform::OwnerCheck {
 public:
  bool available() override { return false; }
  // The reply comes at once with false, so anyone waiting on it sees a refusal without delay.
  void begin(const std::string&, platform::OwnerReply reply) override { reply(false); }
};

// The platform's parts, held for the whole call so that another platform installed meanwhile
// changes nothing underneath it.
struct Parts {
  // The member initializers below have already read the current platform when this body runs; only
  // a part that is missing gets replaced.
  Parts() {
    if (!keychain) keychain = std::make_shared<NoKeychain>();
    if (!owner_check) owner_check = std::make_shared<NoOwnerCheck>();
  }
  std::shared_ptr<platform::Keychain> keychain = platform::current().keychain;
  std::shared_ptr<platform::OwnerCheck> owner_check = platform::current().owner_check;

  // References into the held objects, valid only while this Parts, captured by value in the job,
  // is alive.
  OwnerKeyDeps deps() const { return {*keychain, *owner_check}; }
};

void fail(host::CommandRequest& req, std::string text) {
  req.responder.respond(host::error_answer(std::move(text)));
}

// The application identifier and the text arguments of a key command, read in the given order;
// none once the call has been answered with the first error.
struct KeyArgs {
  std::string id;
  std::vector<std::string> texts;
};

std::optional<KeyArgs> key_args(host::CommandRequest& req,
                                std::initializer_list<const char*> keys) {
  KeyArgs args;
  // Arguments are read in the order given, so the page sees the error of the first one that fails.
  for (const char* key : keys) {
    auto text = text_arg(req, key);
    if (!text) {
      fail(req, text.error);
      return std::nullopt;
    }
    args.texts.push_back(*text);
  }
  // The application is checked only after every argument was read, so a bad argument is reported
  // ahead of a missing application.
  auto id = identifier(req);
  if (!id) {
    fail(req, kNoApplication);
    return std::nullopt;
  }
  args.id = *id;
  return args;
}

host::Answer key_answer(const KeyAnswer& answer) {
  // Success becomes a JSON string; otherwise the error text is the answer.
  if (answer.value) return host::Json(*answer.value);
  return host::error_answer(answer.error);
}

}  // namespace

void verify_owner(host::CommandRequest& req) {
  auto reason = text_arg(req, "reason");
  if (!reason) return fail(req, reason.error);
  // The job owns copies of the parts and the reason because it runs later on a pool thread.
  answer_from_blocking_pool(req.responder, [parts = Parts(), reason = *reason]() -> host::Answer {
    return host::Json(platform::evaluate_device_owner(*parts.owner_check, reason));
  });
}

void can_verify_owner(host::CommandRequest& req) {
  answer_from_blocking_pool(req.responder, [parts = Parts()]() -> host::Answer {
    return host::Json(parts.owner_check->available());
  });
}

void sa_key_create(host::CommandRequest& req) {
  auto args = key_args(req, {"email", "reason"});
  if (!args) return;
  answer_from_blocking_pool(req.responder, [parts = Parts(), args = *args]() -> host::Answer {
    // std::tie binds references into the job's own args.texts, in the order key_args was given.
    const auto& [email, reason] = std::tie(args.texts[0], args.texts[1]);
    return key_answer(create_superadmin_key(parts.deps(), args.id, email, reason));
  });
}

void sa_key_sign(host::CommandRequest& req) {
  auto args = key_args(req, {"email", "challenge", "reason"});
  if (!args) return;
  answer_from_blocking_pool(req.responder, [parts = Parts(), args = *args]() -> host::Answer {
    const auto& [email, challenge, reason] = std::tie(args.texts[0], args.texts[1], args.texts[2]);
    return key_answer(sign_with_superadmin_key(parts.deps(), args.id, email, challenge, reason));
  });
}

void sa_key_status(host::CommandRequest& req) {
  auto args = key_args(req, {"email"});
  if (!args) return;
  answer_from_blocking_pool(req.responder, [parts = Parts(), args = *args]() -> host::Answer {
    // Status and delete touch only the keychain, so no owner check is made for them.
    return host::Json(superadmin_key_exists(*parts.keychain, args.id, args.texts[0]));
  });
}

void sa_key_delete(host::CommandRequest& req) {
  auto args = key_args(req, {"email"});
  if (!args) return;
  answer_from_blocking_pool(req.responder, [parts = Parts(), args = *args]() -> host::Answer {
    return host::Json(delete_superadmin_key(*parts.keychain, args.id, args.texts[0]));
  });
}

}  // namespace brenk::owner_key
