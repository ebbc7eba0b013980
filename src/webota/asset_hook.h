// The file provider in front of the built-in files: while a downloaded bundle is active its
// folders answer alone; the built-in files answer while none is, and for refused paths.
#pragma once

#include <memory>

#include "config/asset_provider.h"
#include "webota/updater_global.h"

namespace brenk::webota {

class AssetHook final : public config::AssetProvider {
 public:
  explicit AssetHook(std::shared_ptr<const UpdaterGlobal> record) : record_(std::move(record)) {}

  std::optional<Bytes> get(std::string_view key) const override;
  void iter(const std::function<void(std::string_view, std::string_view)>& fn) const override;
  std::vector<std::string> csp_hashes(std::string_view key) const override;

 private:
  std::optional<Bytes> built_in(std::string_view key) const;
  std::shared_ptr<const UpdaterGlobal> record_;
};

// Whether a relative path may be looked up in a bundle folder: no NUL, no piece "..", none that
// begins with ".brenk" (the updater's own files).
bool servable_bundle_path(std::string_view relative);

}  // namespace brenk::webota
