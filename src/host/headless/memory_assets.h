// Page files held in memory, for tests and test programs.
#pragma once

#include <map>
#include <string>

#include "config/asset_provider.h"

namespace brenk::host {

// Serves page files from an in-memory map whose transparent comparator lets `get` look up a
// `string_view` key without building a string. `put` replaces any earlier bytes under the same
// key. `get` copies the stored text into new Bytes, or answers nullopt for an unknown key. `iter`
// visits the files in key order.
class MemoryAssetProvider final : public config::AssetProvider {
 public:
  MemoryAssetProvider() = default;
  explicit MemoryAssetProvider(std::map<std::string, std::string, std::less<>> files)
      : files_(std::move(files)) {}
  void put(std::string key, std::string bytes) { files_[std::move(key)] = std::move(bytes); }

  std::optional<Bytes> get(std::string_view key) const override {
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return Bytes(it->second.begin(), it->second.end());
  }
  void iter(const std::function<void(std::string_view, std::string_view)>& fn) const override {
    for (const auto& [k, v] : files_) fn(k, v);
  }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace brenk::host
