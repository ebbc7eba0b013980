// The host's file-provider interface: the web view's page files come from one of these.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace brenk::host {
class App;
}  // namespace brenk::host

namespace brenk::config {

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Called once when the event loop runs and the windows exist; the shell's providers need
  // nothing there.
  virtual void setup(host::App& app) const {}
  // The file's bytes for a key beginning with "/", or none.
  virtual std::optional<Bytes> get(std::string_view key) const = 0;
  // Every (key, stored bytes) pair the provider holds.
  virtual void iter(
      const std::function<void(std::string_view key, std::string_view bytes)>& fn) const = 0;
  // Content-security hashes recorded for a file; none here, since no policy is set.
  virtual std::vector<std::string> csp_hashes(std::string_view key) const { return {}; }
};

// Holds no files; the host serves from it when given no provider.
class EmptyAssetProvider final : public AssetProvider {
 public:
  std::optional<Bytes> get(std::string_view) const override { return std::nullopt; }
  void iter(const std::function<void(std::string_view, std::string_view)>&) const override {}
};

}  // namespace brenk::config
