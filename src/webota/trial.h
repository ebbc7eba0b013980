// A staged bundle's trial: made active at start or on request, confirmed by its page or rolled
// back to the last good bundle.
//
// Lock order: state_lock is released before switch_bundle takes folders and active; the
// confirmation and the rollback take over trial_running by one exchange, so one of them acts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "webota/bundle_state.h"
#include "webota/updater_global.h"

namespace brenk::webota {

inline constexpr std::size_t kMaxBadBundles = 20;
inline constexpr std::size_t kMaxServedFolders = 3;
inline constexpr const char* kQuitBeforeReady = ": quit or crashed before it said it started";

// Appends the bundle to `bad` unless it is there, dropping the oldest beyond 20.
void mark_bad(State& state, const BundleId& id);
// The only writer of folders and active. With `keep_earlier` the earlier folders stay behind the
// new one (at most three in all); without, the new folder alone (none: the built-in files).
void switch_bundle(UpdaterGlobal& record, const std::optional<BundleId>& id, bool keep_earlier);
// The first complete bundle of current and previous, or none.
std::optional<BundleId> fallback_choice(const UpdaterGlobal& record, const State& state);

struct LaunchChoice {
  std::optional<BundleId> pick;
  bool trial = false;
};

// Makes a waiting, complete staged bundle the active bundle on trial and calls `start_watchdog`;
// false when there was none or a trial already runs.
bool apply_staged_bundle(UpdaterGlobal& record, const std::function<void()>& start_watchdog);
// The same on the published record, starting the trial watchdog thread.
bool apply_staged_bundle();

// Deletes the folders a prune took out of "b"; called after state_lock is released.
using RemoveFolders = std::function<void(std::vector<std::filesystem::path>)>;

// At start, before the record is published: marks a trial that never confirmed as bad, puts a
// complete staged bundle on trial, else falls back; serves the choice. With no usable bundle left
// the folders of "b" are taken out and handed to `remove`.
LaunchChoice launch_check(UpdaterGlobal& record, const RemoveFolders& remove);
// The same, deleting on the blocking pool, so that old bundles do not hold the start.
LaunchChoice launch_check(UpdaterGlobal& record);

// The page of generation `gen` says it started: the served bundle's id, "built-in",
// "stale page", or "none" without a published record. A confirmed trial's prune only takes the
// folders out of "b"; `remove` deletes them.
std::string confirm_ready(UpdaterGlobal* record, std::uint64_t gen, const RemoveFolders& remove);
// The same, deleting on the blocking pool: a big previous bundle must not hold the window.
std::string confirm_ready(UpdaterGlobal* record, std::uint64_t gen);

// The watchdog's verdict after `front_s` counted seconds: marks the trial bad and serves the
// fallback. False when a confirmation or another rollback came first.
bool roll_back_trial(UpdaterGlobal& record, std::uint64_t front_s);

}  // namespace brenk::webota
