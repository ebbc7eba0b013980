/*
 * Answers the web_status command with one JSON object built from state.json and the published
 * record: the served bundle (or "built-in"), the staged bundle still waiting to launch, whether a
 * trial runs, the current and bad bundles, the generation and the last bad reason.
 */
#include "webota/web_status.h"

#include "config/build_version.h"
#include "config/built_in_config.h"
#include "webota/bundle_state.h"

namespace brenk::webota {

namespace {
host::OrderedJson text_or_null(const std::optional<std::string>& value) {
  return value ? host::OrderedJson(*value) : host::OrderedJson(nullptr);
}
}  // namespace

host::OrderedJson web_status_answer(const UpdaterGlobal* record) {
  // Read without state_lock: every write is a whole-file rename, so this sees one version.
  State state = record ? load_state(record->root) : State{};
  std::optional<std::string> running = record ? record->active_id() : std::nullopt;
  std::optional<std::string> waiting;
  // A trial already launched no longer waits: a trial set with trial_launched true gives null.
  if (state.trial && !state.trial_launched) waiting = state.trial;
  return {
      {"running", running.value_or("built-in")},
      {"shell", config::build::kVersion},
      {"waiting", text_or_null(waiting)},
      {"on_trial", record ? record->trial_running.load() : false},
      {"current", text_or_null(state.current)},
      {"bad", state.bad},
      {"gen", record ? record->generation.load() : 0},
      {"last_bad_reason", text_or_null(state.last_bad_reason)},
  };
}

void web_status(host::CommandRequest& req) {
  req.responder.respond(web_status_answer(updater_global()));
}

}  // namespace brenk::webota
