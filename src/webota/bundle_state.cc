/*
 * Reads, writes and checks the web-bundle state file, and clears bundle folders under "b".
 * parse_state accepts only a JSON object whose known keys have the right types, and load_state
 * falls back to the default State on any failure. state_text writes the fixed indented form that
 * save_state puts in place through a temporary file. Pruning has two phases: entries are first
 * renamed to hidden names, then deleted by remove_folders, so the slow deletion can run apart from
 * the renames.
 */
#include "webota/bundle_state.h"

#include <nlohmann/json.hpp>

#include "common/durable_file.h"
#include "common/hex.h"
#include "common/json_text.h"
#include "common/read_file.h"
#include "common/strict_json.h"
#include "common/utf8.h"

namespace brenk::webota {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Far above the largest state we write (six keys and at most 20 bad ids).
constexpr std::size_t kMaxStateFile = 1u << 20;

// Absent and null both leave `out` empty and succeed. Only a value of another type fails, e.g.
// {"current": 5}.
bool read_optional_text(const Json& j, const char* key, std::optional<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Empty fields are written as null rather than left out; parse_state reads null back as empty.
std::string text_or_null(const std::optional<std::string>& value) {
  return value ? json_text(Json(*value)) : "null";
}

// A fresh name in the folder of `entry` that begins with "." (a bundle id begins with a digit)
// and does not end with ".part"; none without entropy.
std::optional<fs::path> taken_out_name(const fs::path& entry) {
  // Without entropy no name is made, and take_out_of_b deletes the entry in place instead.
  auto name = random_hex(8);
  if (!name) return std::nullopt;
  return entry.parent_path() / (".gone-" + *name);
}

}  // namespace

std::optional<State> parse_state(std::string_view text) {
  auto parsed = parse_json_strict(text, [](const auto& path) { return path.empty(); });
  const Json* j = std::get_if<Json>(&parsed);
  // Anything but a top-level object, such as an array or a parse error, is rejected whole.
  if (!j || !j->is_object()) return std::nullopt;
  State s;
  if (!read_optional_text(*j, "current", s.current) ||
      !read_optional_text(*j, "previous", s.previous) ||
      !read_optional_text(*j, "trial", s.trial) ||
      !read_optional_text(*j, "last_bad_reason", s.last_bad_reason)) {
    return std::nullopt;
  }
  // A missing trial_launched keeps false. A present non-boolean, e.g. the string "true", rejects
  // the whole file.
  if (auto it = j->find("trial_launched"); it != j->end()) {
    if (!it->is_boolean()) return std::nullopt;
    s.trial_launched = it->get<bool>();
  }
  if (auto it = j->find("bad"); it != j->end()) {
    if (!it->is_array()) return std::nullopt;
    // One non-string id in bad rejects the file rather than dropping that entry.
    for (const Json& id : *it) {
      if (!id.is_string()) return std::nullopt;
      s.bad.push_back(id.get<std::string>());
    }
  }
  return s;
}

State load_state(const fs::path& root) {
  auto bytes = read_regular_file(root / kStateFile, kMaxStateFile);
  // A missing, oversize or rejected file all give the default State, so callers never see a
  // partial one.
  if (!bytes) return {};
  return parse_state(*bytes).value_or(State{});
}

std::string state_text(const State& s) {
  // An empty list prints as [] on one line. A non-empty one puts one id per line, with a comma
  // after each but the last.
  std::string bad = "[]";
  if (!s.bad.empty()) {
    bad = "[\n";
    for (std::size_t i = 0; i < s.bad.size(); ++i) {
      bad += "    " + json_text(Json(s.bad[i])) + (i + 1 < s.bad.size() ? ",\n" : "\n");
    }
    bad += "  ]";
  }
  return "{\n  \"current\": " + text_or_null(s.current) +
         ",\n  \"previous\": " + text_or_null(s.previous) +
         ",\n  \"trial\": " + text_or_null(s.trial) +
         ",\n  \"trial_launched\": " + (s.trial_launched ? "true" : "false") +
         ",\n  \"bad\": " + bad + ",\n  \"last_bad_reason\": " + text_or_null(s.last_bad_reason) +
         "\n}";
}

void save_state(const UpdaterGlobal& record, const State& state) {
  std::error_code ec;
  // A failure to create the root is left to the write below, whose failures are ignored too.
  fs::create_directories(record.root, ec);
  replace_file_durably(record.root / kStateFile, record.root / kStateTmpFile, state_text(state));
}

bool bundle_files_present(const UpdaterGlobal& record, const BundleId& id) {
  auto manifest = read_bundle_manifest(record.root, id);
  if (!manifest) return false;
  fs::path folder = *bundle_folder(record.root, id);
  for (const auto& [path, entry] : manifest->files) {
    // A path staging refuses (a NUL would test a shorter name) names no file of ours.
    if (!valid_bundle_path(path)) return false;
    std::error_code ec;
    // is_regular_file follows links. An error, such as a missing file, counts as absent.
    if (!fs::is_regular_file(folder / path, ec)) return false;
  }
  return true;
}

bool bundle_is_complete(const UpdaterGlobal& record, const BundleId& id) {
  auto manifest = read_bundle_manifest(record.root, id);
  if (!manifest) return false;
  // Equal build times reject the bundle too: built_at 5 against built-in 5 fails.
  if (manifest->built_at <= embedded_built_at(record.embedded_files.get())) return false;
  if (!shell_satisfies(manifest->min_shell)) return false;
  return bundle_files_present(record, id);
}

std::uint64_t embedded_built_at(const config::AssetProvider* embedded) {
  if (!embedded) return 0;
  auto bytes = embedded->get("/version.json");
  if (!bytes) return 0;
  // With exceptions off, bad JSON gives a discarded value. That value fails the object test, so
  // the result is 0.
  Json j = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!j.is_object()) return 0;
  auto it = j.find("builtAt");
  // A negative or fractional builtAt counts as missing.
  if (it == j.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

std::vector<fs::path> take_out_unnamed_bundles(const UpdaterGlobal& record, const State& state) {
  std::vector<fs::path> doomed;
  std::error_code ec;
  fs::directory_iterator it(record.root / "b", ec);
  // A missing or unreadable "b" means nothing to prune.
  if (ec) return doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while stepping stops the listing; entries gathered so far are still taken out.
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::string name = utf8::lossy(entry.path().filename().native());
    // Optional comparison: an empty state slot matches no name.
    if (name == state.current || name == state.previous || name == state.trial) continue;
    // A .part folder is kept only while a check runs; otherwise it is a leftover and goes.
    if (name.ends_with(".part") && record.check_running.load()) continue;
    std::error_code kind_ec;
    auto status = entry.symlink_status(kind_ec);
    // Regular files and entries whose kind cannot be read stay. Folders and links, which
    // symlink_status does not follow, are taken out.
    if (kind_ec || fs::is_regular_file(status)) continue;
    doomed.push_back(entry.path());
  }
  // Renamed after the listing, which could otherwise show the new names again.
  return take_out_of_b(doomed);
}

std::vector<fs::path> take_out_of_b(const std::vector<fs::path>& entries) {
  std::vector<fs::path> taken_out;
  for (const auto& entry : entries) {
    auto hidden = taken_out_name(entry);
    std::error_code ec;
    if (hidden) fs::rename(entry, *hidden, ec);
    // No name or a failed rename leads to deletion at once.
    if (hidden && !ec) {
      taken_out.push_back(std::move(*hidden));
    } else {
      // Deleted now: later, a bundle published under this name could go with it.
      remove_folders({entry});
    }
  }
  return taken_out;
}

void remove_folders(const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::remove_all(folder, ec);  // a link goes itself; its target stays
  }
}

// Renames and deletes in one call, so the whole deletion happens before it returns.
void prune_bundles(const UpdaterGlobal& record, const State& state) {
  remove_folders(take_out_unnamed_bundles(record, state));
}

}  // namespace brenk::webota
