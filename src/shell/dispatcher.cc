/*
 * Maps a command name to its body and decides where that body runs. invoke_handler scans the fixed
 * table in order, then either calls the body at once on the caller's thread or passes the request
 * to run_task. run_task moves the request into shared ownership and spawns a task on the runtime.
 * Each body answers through the request's responder. On the task path, answer_failures answers for
 * a body that throws.
 */
#include "shell/dispatcher.h"

#include <array>
#include <memory>

#include "common/runtime.h"
#include "owner_key/owner_commands.h"
#include "shell/commands.h"
#include "webota/log_commands.h"
#include "webota/update_check.h"
#include "webota/web_status.h"

namespace brenk::shell {

namespace {

// Names must differ, since invoke_handler takes the first match and a later entry of the same name
// would never run. Task entries run off the calling thread, and Inline entries run inside
// invoke_handler itself.
constexpr std::array<CommandEntry, 17> kTable{{
    {"web_log", Runs::Inline, webota::web_log},
    {"web_note", Runs::Inline, webota::web_note},
    {"save_file", Runs::Inline, save_file},
    {"net_fetch", Runs::Task, net_fetch},
    {"web_ready", Runs::Inline, web_ready},
    {"web_apply", Runs::Inline, web_apply},
    {"print_page", Runs::Inline, print_page},
    {"web_status", Runs::Inline, webota::web_status},
    {"sa_key_sign", Runs::Task, owner_key::sa_key_sign},
    {"verify_owner", Runs::Task, owner_key::verify_owner},
    {"sa_key_status", Runs::Task, owner_key::sa_key_status},
    {"sa_key_create", Runs::Task, owner_key::sa_key_create},
    {"sa_key_delete", Runs::Task, owner_key::sa_key_delete},
    {"can_verify_owner", Runs::Task, owner_key::can_verify_owner},
    {"web_update_check", Runs::Task, webota::web_update_check},
    {"google_desktop_ready", Runs::Inline, google_desktop_ready},
    {"google_desktop_sign_in", Runs::Task, google_desktop_sign_in},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

void run_task(host::CommandRequest&& req, CommandBody body) {
  // The request moves into a shared_ptr captured by the lambda. This keeps it alive for the body
  // after invoke_handler has returned.
  auto owned = std::make_shared<host::CommandRequest>(std::move(req));
  Runtime::get().spawn(
      [owned, body] { host::answer_failures(owned->responder, [&] { body(*owned); }); });
}

bool invoke_handler(host::CommandRequest&& req) {
  for (const auto& entry : kTable) {
    if (entry.name != req.name) continue;
    if (entry.runs == Runs::Inline) {
      entry.body(req);
    } else {
      // req is moved from here, so nothing after this call may read it.
      run_task(std::move(req), entry.body);
    }
    return true;
  }
  return false;
}

}  // namespace brenk::shell
