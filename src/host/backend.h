// The host's window backends (GTK for the real window, headless for tests) and what start-up
// hands them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/app.h"

namespace brenk::host {

struct HostBuilder {
  std::string invoke_key;  // per-run key every page call must carry
  Handlers handlers;
  std::vector<Plugin> plugins;  // in registration order
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Builds the application and runs its event loop on the calling (main) thread; returns the
  // loop's exit code. Throws std::runtime_error when the application cannot be built.
  virtual int run(HostBuilder builder, const config::BuiltInConfig& config,
                  std::shared_ptr<const config::AssetProvider> assets) = 0;
};

// Z85 of 16 bytes from the entropy source: 20 characters. Throws when the source fails.
std::string make_invoke_key();
std::string z85_encode(const std::uint8_t* data, std::size_t size);  // size a multiple of 4

}  // namespace brenk::host
