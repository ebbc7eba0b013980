// The host's window backends (GTK for the real window, headless for tests) and what start-up
// hands them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/process_stamp.h"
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
  // Makes this process the user's one running copy of `identifier` on the desktop's session
  // bus; false when a copy already runs there and has been asked to show its window (this one
  // then ends). With `replace` it takes over from a running copy instead: the restart of that
  // copy. Without a session bus every process counts as the one copy.
  virtual bool become_primary(const std::string& /*identifier*/, bool /*replace*/) { return true; }
};

// A restarting program starts the new one with this variable set to "1": the new one waits for
// the old one to end instead of handing over to it.
inline constexpr const char* kRestartMarker = "BRENK_RESTARTED";
// And with this one naming the old process (`stamp_text`), so that the new one waits for exactly
// that process. A version that does not set it still restarts.
inline constexpr const char* kRestartedBy = "BRENK_RESTARTED_BY";

struct RestartMarker {
  bool restarted = false;
  // The process that started this one, when it said so in a valid form and is not this one.
  std::optional<ProcessStamp> by;
};
// Whether and by whom this process was started by a restart; called once at start. Clears both
// variables, so that programs started from here do not inherit them.
RestartMarker take_restart_marker();

// Z85 of 16 bytes from the entropy source: 20 characters. Throws when the source fails.
std::string make_invoke_key();
std::string z85_encode(const std::uint8_t* data, std::size_t size);  // size a multiple of 4

}  // namespace brenk::host
