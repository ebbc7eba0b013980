// The host's file-provider interface: the web view's page files come from one of these.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/command.h"

namespace brenk::host {

class App;

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup(App& app) {}
  // The file's bytes for a key beginning with "/", or none.
  virtual std::optional<Bytes> get(std::string_view key) const = 0;
  // Every (key, stored bytes) pair the provider holds.
  virtual void iter(
      const std::function<void(std::string_view key, std::string_view bytes)>& fn) const = 0;
  virtual std::vector<std::string> csp_hashes(std::string_view key) const { return {}; }
};

// Holds no files; stands in while start-up swaps the real provider for its wrapper.
class EmptyAssetProvider final : public AssetProvider {
 public:
  std::optional<Bytes> get(std::string_view) const override { return std::nullopt; }
  void iter(const std::function<void(std::string_view, std::string_view)>&) const override {}
};

}  // namespace brenk::host
