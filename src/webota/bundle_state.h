// "state.json" in the web-bundle root: which bundle is current, previous, waiting or on trial,
// and which failed. Read afresh by every operation, written whole by every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/asset_provider.h"
#include "webota/manifest.h"
#include "webota/updater_global.h"

namespace brenk::webota {

struct State {
  std::optional<BundleId> current;
  std::optional<BundleId> previous;
  std::optional<BundleId> trial;
  bool trial_launched = false;
  std::vector<BundleId> bad;  // oldest first
  std::optional<std::string> last_bad_reason;
  bool operator==(const State&) const = default;
};

inline constexpr const char* kStateFile = "state.json";
inline constexpr const char* kStateTmpFile = "state.json.tmp";

// The state in the root; the default state when the file is missing, unreadable, not a regular
// file, larger than any state we write, or not in the accepted form.
State load_state(const std::filesystem::path& root);
// The state parsed from the file's text, or none when it is not in the accepted form.
std::optional<State> parse_state(std::string_view text);
// The exact indented form that is written.
std::string state_text(const State& state);
// Writes "state.json.tmp", flushed to disk, and renames it over "state.json". Failures are
// ignored: the old file then stays.
void save_state(const UpdaterGlobal& record, const State& state);

// The file test alone: every path of the manifest copy names a regular file in the folder.
bool bundle_files_present(const UpdaterGlobal& record, const BundleId& id);
// Whether the bundle may be served: its copy parses, it is newer than the built-in files, this
// shell satisfies its minimum, and its files are present.
bool bundle_is_complete(const UpdaterGlobal& record, const BundleId& id);
// The "builtAt" of the built-in "version.json"; 0 when missing or not an unsigned integer.
std::uint64_t embedded_built_at(const config::AssetProvider* embedded);

// Moves each of these entries of "b" to a fresh hidden name in "b" (one that no bundle or
// staging folder has, so the next prune removes it should the deletion never finish) and returns
// the new paths; an entry that cannot be moved is deleted at once. One rename each, cheap enough
// under state_lock; the deletion of the result waits until it is released (remove_folders).
[[nodiscard]] std::vector<std::filesystem::path> take_out_of_b(
    const std::vector<std::filesystem::path>& entries);
// take_out_of_b for every entry of "b" that a prune removes.
[[nodiscard]] std::vector<std::filesystem::path> take_out_unnamed_bundles(
    const UpdaterGlobal& record, const State& state);
// Deletes folders with everything in them; a link goes itself, not its target. Failures are
// ignored.
void remove_folders(const std::vector<std::filesystem::path>& folders);

// Removes the bundle folders the state does not name; a staging folder stays while a check runs.
void prune_bundles(const UpdaterGlobal& record, const State& state);

}  // namespace brenk::webota
