// The page's side of a bundle's trial: apply a waiting bundle, confirm that the page started.
#include "host/command_args.h"
#include "shell/commands.h"
#include "webota/trial.h"

namespace brenk::shell {

void web_apply(host::CommandRequest& req) {
  req.responder.respond(host::Json(webota::apply_staged_bundle()));
}

void web_ready(host::CommandRequest& req) {
  auto gen = host::u64_arg(req, "gen");
  if (!gen) {
    req.responder.respond(host::error_answer(gen.error));
    return;
  }
  req.responder.respond(host::Json(webota::confirm_ready(webota::updater_global(), *gen)));
}

}  // namespace brenk::shell
