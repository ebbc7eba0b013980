#include "webota/asset_hook.h"

#include <mutex>

#include "common/env.h"
#include "common/read_file.h"
#include "webota/launch_log.h"

namespace brenk::webota {

namespace {

// Bundle files are ours and never near this; it only bounds what a damaged disk could hand us.
constexpr std::size_t kMaxBundleFile = std::size_t(1) << 31;

// The whole regular file, or none (missing, a folder, no permission, a failed read). Bundles are
// written without links, so a link, or a file reached through one, was planted: never served.
std::optional<Bytes> read_bundle_file(const std::filesystem::path& folder,
                                      std::string_view relative) {
  auto bytes = read_regular_file_below(folder, relative, kMaxBundleFile);
  if (!bytes) return std::nullopt;
  return Bytes(bytes->begin(), bytes->end());
}

}  // namespace

bool servable_bundle_path(std::string_view relative) {
  // The file system would read the name only up to a NUL: another file.
  if (relative.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    auto slash = relative.find('/', start);
    std::string_view piece = relative.substr(start, slash - start);
    if (piece == ".." || piece.starts_with(".brenk")) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<Bytes> AssetHook::built_in(std::string_view key) const {
  if (!record_->embedded_files) return std::nullopt;
  return record_->embedded_files->get(key);
}

std::optional<Bytes> AssetHook::get(std::string_view key) const {
  std::string_view relative = key;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  if (env::switch_on("BRENK_ASSET_LOG")) log_event("asset", {{"path", std::string(relative)}});
  if (relative.empty() || !servable_bundle_path(relative)) return built_in(key);
  {
    std::shared_lock lock(record_->folders_lock);
    for (const auto& folder : record_->folders) {
      if (auto bytes = read_bundle_file(folder, relative)) return bytes;
    }
    // An active bundle's missing file is missing, not the built-in one.
    if (!record_->folders.empty()) return std::nullopt;
  }
  return built_in(key);
}

void AssetHook::iter(const std::function<void(std::string_view, std::string_view)>& fn) const {
  if (record_->embedded_files) record_->embedded_files->iter(fn);
}

std::vector<std::string> AssetHook::csp_hashes(std::string_view key) const {
  if (!record_->embedded_files) return {};
  return record_->embedded_files->csp_hashes(key);
}

}  // namespace brenk::webota
