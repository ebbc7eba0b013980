/*
 * Carries a staged web bundle through its trial across launches, using a State loaded from and
 * saved to the root under state_lock. A trial is marked launched before it is served, so a later
 * launch that finds it launched but unconfirmed counts it bad. confirm_ready promotes a confirmed
 * trial to current, and roll_back_trial marks it bad and falls back. switch_bundle sets the served
 * folders and the active id, and generation lets pages from before a switch be answered as stale.
 * Folder removal goes to a RemoveFolders callback after the state lock is released, by default on
 * the runtime's blocking pool.
 */
#include "webota/trial.h"

#include <algorithm>
#include <mutex>

#include "common/runtime.h"
#include "webota/launch_log.h"
#include "webota/trial_watchdog.h"

namespace brenk::webota {

// Adding an id already listed does not move it. Once the list passes kMaxBadBundles, the oldest
// entry at the front is dropped, one per call, since each call adds at most one.
void mark_bad(State& state, const BundleId& id) {
  if (std::find(state.bad.begin(), state.bad.end(), id) == state.bad.end()) state.bad.push_back(id);
  if (state.bad.size() > kMaxBadBundles) state.bad.erase(state.bad.begin());
}

// The new bundle's folder goes first. With keep_earlier the earlier folders follow, skipping a
// repeat of the new one, and the list is cut to kMaxServedFolders. An id with no plain folder name
// adds no folder but is still set active. The active id is set while folders_lock is still held.
void switch_bundle(UpdaterGlobal& record, const std::optional<BundleId>& id, bool keep_earlier) {
  std::unique_lock folders(record.folders_lock);
  std::vector<std::filesystem::path> old = std::move(record.folders);
  record.folders.clear();
  if (id) {
    if (auto folder = bundle_folder(record.root, *id)) record.folders.push_back(std::move(*folder));
  }
  if (keep_earlier) {
    for (auto& folder : old) {
      if (!record.folders.empty() && folder == record.folders.front()) continue;
      record.folders.push_back(std::move(folder));
    }
    if (record.folders.size() > kMaxServedFolders) record.folders.resize(kMaxServedFolders);
  }
  std::unique_lock active(record.active_lock);
  record.active = id;
}

std::optional<BundleId> fallback_choice(const UpdaterGlobal& record, const State& state) {
  // current is tried before previous, and a named bundle that is not complete is passed over.
  for (const auto& candidate : {state.current, state.previous}) {
    if (candidate && bundle_is_complete(record, *candidate)) return candidate;
  }
  return std::nullopt;
}

LaunchChoice launch_check(UpdaterGlobal& record, const RemoveFolders& remove) {
  LaunchChoice choice;
  std::vector<std::filesystem::path> doomed;
  {
    std::lock_guard lock(record.state_lock);
    State state = load_state(record.root);
    bool chosen = false;
    if (state.trial) {
      BundleId x = *state.trial;
      // A trial already launched but never confirmed means the last launch quit before ready, so
      // it is marked bad with that reason and dropped.
      if (state.trial_launched) {
        state.last_bad_reason = x + kQuitBeforeReady;
        mark_bad(state, x);
        state.trial.reset();
        state.trial_launched = false;
      } else if (bundle_is_complete(record, x)) {
        // It is saved as launched before it is served, so a launch that dies before ready is seen
        // as a bad trial at the next check.
        state.trial_launched = true;
        save_state(record, state);
        record.trial_running.store(true);
        choice = {x, true};
        chosen = true;
      } else {
        // Staged but unusable: dropped from the state; its folder goes at a later prune.
        state.trial.reset();
      }
    }
    if (!chosen) {
      choice.pick = fallback_choice(record, state);
      // With neither current nor previous usable, both are cleared, and every bundle folder the
      // saved state no longer names is taken out for removal.
      if (!choice.pick) {
        state.current.reset();
        state.previous.reset();
      }
      save_state(record, state);
      if (!choice.pick) doomed = take_out_unnamed_bundles(record, state);
    }
  }
  // Removal runs only after the state lock is released.
  if (!doomed.empty()) remove(std::move(doomed));
  switch_bundle(record, choice.pick, false);
  // This is read from the shared flag rather than the local choice, so a trial flagged running
  // elsewhere is also reported.
  choice.trial = record.trial_running.load();
  return choice;
}

bool apply_staged_bundle(UpdaterGlobal& record, const std::function<void()>& start_watchdog) {
  // Checked once without the lock for a quick answer, and again under it, since another thread may
  // start a trial in between.
  if (record.trial_running.load()) return false;
  BundleId x;
  {
    std::lock_guard lock(record.state_lock);
    if (record.trial_running.load()) return false;
    State state = load_state(record.root);
    if (!state.trial || state.trial_launched || !bundle_is_complete(record, *state.trial))
      return false;
    x = *state.trial;
    state.trial_launched = true;
    save_state(record, state);
    // On before the lock goes, so a staging that follows leaves the launched trial alone.
    record.trial_running.store(true);
  }
  // The generation rises before the switch, so a page confirming with the old number is answered
  // "stale page".
  record.generation.fetch_add(1);
  switch_bundle(record, x, true);
  log_event("apply", {{"set", x}});
  // An empty start_watchdog starts no watchdog.
  if (start_watchdog) start_watchdog();
  return true;
}

bool apply_staged_bundle() {
  UpdaterGlobal* record = updater_global();
  return record && apply_staged_bundle(*record, spawn_watchdog_thread);
}

std::string confirm_ready(UpdaterGlobal* record, std::uint64_t gen, const RemoveFolders& remove) {
  if (!record) return "none";
  if (gen != record->generation.load()) {
    log_event("ready_stale", {{"page_gen", gen}});
    return "stale page";
  }
  std::optional<BundleId> served = record->active_id();
  // exchange clears the flag and reports whether a trial was running in one step, so only one of
  // confirm_ready and roll_back_trial acts on a given trial.
  bool was_trial = record->trial_running.exchange(false);
  log_event("ready", {{"trial", was_trial}});
  std::vector<std::filesystem::path> doomed;
  if (was_trial) {
    std::lock_guard lock(record->state_lock);
    State state = load_state(record->root);
    // The trial is promoted only if the state's trial is the bundle being served; otherwise the
    // state is left as loaded.
    if (state.trial && served && *state.trial == *served) {
      BundleId x = *state.trial;
      state.trial.reset();
      state.trial_launched = false;
      if (bundle_files_present(*record, x)) {
        // The old current becomes previous, which gives fallback_choice two bundles to try, and
        // folders named by neither are taken out.
        state.previous = state.current;
        state.current = x;
        save_state(*record, state);
        doomed = take_out_unnamed_bundles(*record, state);
      } else {
        // The page runs on it until the next start, which takes the fallback.
        log_event("ready_incomplete", {{"set", x}});
        save_state(*record, state);
      }
    }
  }
  if (!doomed.empty()) remove(std::move(doomed));
  // The served id is returned as it is; with no active bundle the answer is "built-in".
  return served.value_or("built-in");
}

namespace {

void remove_on_blocking_pool(std::vector<std::filesystem::path> doomed) {
  // The paths are moved into the task, so the caller does not wait for the deletions.
  Runtime::get().spawn_blocking([doomed = std::move(doomed)] { remove_folders(doomed); });
}

}  // namespace

LaunchChoice launch_check(UpdaterGlobal& record) {
  return launch_check(record, remove_on_blocking_pool);
}

std::string confirm_ready(UpdaterGlobal* record, std::uint64_t gen) {
  return confirm_ready(record, gen, remove_on_blocking_pool);
}

bool roll_back_trial(UpdaterGlobal& record, std::uint64_t front_s) {
  // Acts only while a trial is flagged running; if a ready confirmation cleared the flag first,
  // this returns false and changes nothing.
  if (!record.trial_running.exchange(false)) return false;
  log_event("watchdog_bad", {{"front_s", front_s}});
  std::optional<BundleId> choice;
  {
    std::lock_guard lock(record.state_lock);
    State state = load_state(record.root);
    if (state.trial) {
      state.last_bad_reason =
          *state.trial + ": no start signal within " + std::to_string(front_s) + "s in front";
      mark_bad(state, *state.trial);
      state.trial.reset();
    }
    // trial_launched is cleared even when no trial remains in the state, and the generation is
    // bumped afterwards so the failed trial's page counts as stale.
    state.trial_launched = false;
    save_state(record, state);
    choice = fallback_choice(record, state);
  }
  record.generation.fetch_add(1);
  switch_bundle(record, choice, false);
  return true;
}

}  // namespace brenk::webota
