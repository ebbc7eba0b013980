#include "webota/update_check.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "common/durable_file.h"
#include "common/read_file.h"
#include "common/runtime.h"
#include "common/sha256.h"
#include "config/built_in_config.h"
#include "host/app_slot.h"
#include "webota/bundle_state.h"
#include "webota/feed_fetch.h"
#include "webota/launch_log.h"
#include "webota/manifest.h"
#include "webota/manifest_signature.h"

namespace brenk::webota {

namespace {

namespace fs = std::filesystem;

// A reused file is ours; this only bounds what a damaged disk could hand us.
constexpr std::size_t kMaxReusedFile = std::size_t(1) << 31;

CheckOutcome status(std::string text) { return {false, std::move(text)}; }
CheckOutcome error(std::string text) { return {true, std::move(text)}; }

std::uint64_t unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

// Digest to a file on disk expected to have it: the current bundle's files first, then the
// previous one's; the first mapping of a digest wins.
std::map<std::string, fs::path> reuse_index(const fs::path& root) {
  std::map<std::string, fs::path> index;
  State state = load_state(root);
  for (const auto& id : {state.current, state.previous}) {
    if (!id) continue;
    auto manifest = read_bundle_manifest(root, *id);
    if (!manifest) continue;
    fs::path folder = *bundle_folder(root, *id);
    for (const auto& [path, entry] : manifest->files) index.emplace(entry.h, folder / path);
  }
  return index;
}

// The bytes for an entry from a reused bundle file or the built-in files, when their digest
// matches exactly.
std::optional<std::string> reusable_bytes(const UpdaterGlobal& record,
                                          const std::map<std::string, fs::path>& index,
                                          const std::string& path, const FileEntry& entry) {
  if (auto it = index.find(entry.h); it != index.end()) {
    auto bytes = read_regular_file(it->second, kMaxReusedFile, Links::Follow);
    if (bytes && sha256_hex(*bytes) == entry.h) return bytes;
  }
  if (record.embedded_files) {
    if (auto bytes = record.embedded_files->get("/" + path)) {
      std::string text(bytes->begin(), bytes->end());
      if (sha256_hex(text) == entry.h) return text;
    }
  }
  return std::nullopt;
}

void remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);  // a link goes itself, not what it points to
}

}  // namespace

FeedSettings feed_settings(host::App* app) {
  std::string ca_file = http::shared_http_client().settings().ca_file;
  if (app) return {app->config().service_base_url, app->config().web_bundle_key, ca_file};
  config::BuiltInConfig built = config::make_built_in_config();
  return {built.service_base_url, built.web_bundle_key, ca_file};
}

CheckOutcome stage_update(UpdaterGlobal& record, const FeedSettings& feed) {
  if (record.trial_running.load()) return status("none: still trying the last update");
  const std::string base = feed_base(feed.service_base_url);
  http::ClientSettings settings;
  settings.timeout = std::chrono::seconds(120);
  settings.ca_file = feed.ca_file;
  http::HttpClient client(settings);  // one per check: connections are reused within it only

  const std::string t = std::to_string(unix_seconds());
  Fetched manifest_bytes = fetch_bytes(client, base + "/manifest.json?t=" + t, kMaxManifestBytes);
  if (manifest_bytes.error) return error(*manifest_bytes.error);
  Fetched signature = fetch_bytes(client, base + "/manifest.sig?t=" + t, kMaxSignatureBytes);
  if (signature.error) return error(*signature.error);
  if (auto bad = verify_manifest_signature(manifest_bytes.body, signature.body, feed.key_base64))
    return error(*bad);
  auto parsed = parse_manifest(manifest_bytes.body);
  if (auto* e = std::get_if<std::string>(&parsed)) return error(*e);
  const Manifest& m = std::get<Manifest>(parsed);

  // An id that is not one plain folder name could reach outside "b".
  const BundleId id = bundle_id_for(m);
  if (!manifest_usable(m) || !plain_bundle_id(id)) return status("none: unknown manifest");

  State state = load_state(record.root);
  if (std::find(state.bad.begin(), state.bad.end(), id) != state.bad.end())
    return status("none: " + id + " failed before");
  std::uint64_t newest = embedded_built_at(record.embedded_files.get());
  for (const auto& known : {state.current, state.trial}) {
    if (known) newest = std::max(newest, built_at_of_id(*known));
  }
  if (m.built_at <= newest) return status("none: up to date");
  if (!shell_satisfies(m.min_shell)) return status("none: needs Mac app " + m.min_shell);
  // Every path is checked before anything is fetched or written.
  for (const auto& [path, entry] : m.files) {
    if (!valid_bundle_path(path)) return error("bad path " + path);
  }

  auto index = reuse_index(record.root);
  const fs::path folder = record.root / "b" / id;
  const std::string staging_below = "b/" + id + ".part";
  const fs::path staging = record.root / staging_below;
  remove_folder(staging);
  // Below the root nothing is followed: a link planted in the staging path is never written
  // through, and every staged file is new.
  std::error_code ec;
  fs::create_directories(record.root, ec);
  if (auto failed = make_folders_below(record.root, staging_below)) return error(*failed);

  std::size_t downloaded = 0;
  for (const auto& [path, entry] : m.files) {
    auto bytes = reusable_bytes(record, index, path, entry);
    if (!bytes) {
      Fetched got = fetch_bytes(client, feed_file_url(base, entry, path), entry.s);
      // A body longer than the signed size cannot have the signed digest.
      if (got.too_large || (!got.error && sha256_hex(got.body) != entry.h)) {
        remove_folder(staging);
        return error("file " + path + " did not match its hash");
      }
      if (got.error) return error(*got.error);
      bytes = std::move(got.body);
      ++downloaded;
    }
    if (auto failed =
            write_new_file_below(record.root, staging_below + "/" + path, *bytes, Flush::Later))
      return error(*failed);
  }
  for (const auto& [path, entry] : m.files) {
    if (!fs::is_regular_file(staging / path, ec)) {
      remove_folder(staging);
      return error("file " + path + " went missing before the set was finished");
    }
  }
  if (auto failed =
          write_new_file_below(record.root, staging_below + "/" + std::string(kManifestCopyName),
                               manifest_copy_text(m), Flush::Later))
    return error(*failed);
  // Everything staged is on the disk before the rename makes the folder a bundle.
  sync_file_system(staging);
  std::vector<fs::path> doomed;
  {
    // Published and recorded under one lock: a prune in between would remove the new folder.
    std::lock_guard lock(record.state_lock);
    doomed = take_out_of_b({folder});
    fs::rename(staging, folder, ec);
    if (!ec) {
      sync_folder(folder.parent_path());
      State now = load_state(record.root);
      if (!record.trial_running.load()) {
        now.trial = id;
        now.trial_launched = false;
      }
      save_state(record, now);
      auto pruned = take_out_unnamed_bundles(record, now);
      doomed.insert(doomed.end(), pruned.begin(), pruned.end());
    }
  }
  remove_folders(doomed);  // outside the lock, which the window's commands take too
  if (ec) return error(ec.message());
  return status("staged " + id + " (" + std::to_string(downloaded) + " new files)");
}

CheckOutcome check_and_stage(UpdaterGlobal& record, const FeedSettings& feed) {
  if (record.check_running.exchange(true)) return status("busy");
  CheckOutcome outcome;
  try {
    outcome = stage_update(record, feed);
  } catch (const std::exception& e) {
    outcome = error(e.what());  // e.g. out of memory; the flag must still be cleared
  }
  record.check_running.store(false);
  if (outcome.failed) {
    log_event("check_error", {{"error", outcome.text}});
  } else if (!outcome.text.starts_with("none: up to date")) {
    log_event("check", {{"result", outcome.text}});
  }
  if (!outcome.failed && outcome.text.starts_with("staged")) {
    if (host::App* app = host::published_app()) app->emit("brenk-web-staged", outcome.text);
  }
  return outcome;
}

CheckOutcome check_and_stage(host::App* app) {
  UpdaterGlobal* record = updater_global();
  if (!record) return error("not installed");
  return check_and_stage(*record, feed_settings(app ? app : host::published_app()));
}

void web_update_check(host::CommandRequest& req) {
  CheckOutcome outcome = check_and_stage(req.app);
  if (outcome.failed) {
    req.responder.respond(host::error_answer(outcome.text));
  } else {
    req.responder.respond(host::Json(outcome.text));
  }
}

namespace {
void schedule_check(std::chrono::seconds wait) {
  Runtime::get().spawn_blocking([wait] {
    std::this_thread::sleep_for(wait);
    Runtime::get().spawn([] {
      check_and_stage(host::published_app());  // already logged
      schedule_check(std::chrono::seconds(1800));
    });
  });
}
}  // namespace

void start_background_checks() {
  static std::once_flag once;
  std::call_once(once, [] { schedule_check(std::chrono::seconds(20)); });
}

}  // namespace brenk::webota
