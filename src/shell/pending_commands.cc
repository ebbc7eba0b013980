// Commands whose capability has not been built yet read their arguments as the table says, then
// answer a plain error naming the missing capability.
#include <initializer_list>

#include "host/command_args.h"
#include "shell/commands.h"

namespace brenk::shell {

namespace {

enum class Kind { Text, U64 };
struct Key {
  const char* name;
  Kind kind;
};

void missing(host::CommandRequest& req, const char* capability,
             std::initializer_list<Key> keys = {}) {
  for (const Key& key : keys) {
    std::string error = key.kind == Kind::Text ? host::text_arg(req, key.name).error
                                               : host::u64_arg(req, key.name).error;
    if (!error.empty()) {
      req.responder.respond(host::error_answer(error));
      return;
    }
  }
  req.responder.respond(
      host::error_answer(capability + std::string(" is not available in this build")));
}

}  // namespace

void google_desktop_ready(host::CommandRequest& req) { missing(req, "Google sign-in"); }
void google_desktop_sign_in(host::CommandRequest& req) { missing(req, "Google sign-in"); }

}  // namespace brenk::shell
