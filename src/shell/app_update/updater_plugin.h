// The application updater: check asks the update feed, download fetches the new program file
// and keeps it only when its minisign signature is the update key's, install puts it in place
// of the running program's file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/app.h"

namespace brenk::shell {

struct UpdaterOptions {
  // Base64 of the minisign public-key file; none: the configured key.
  std::optional<std::string> public_key;
  // The file install replaces; empty: the running program.
  std::filesystem::path program;
  // Downloads go to private folders in here; empty: the user's cache folder under the
  // identifier.
  std::filesystem::path staging;
  std::uintmax_t max_package_bytes = 512ull << 20;
};

// Sent to the page while a download runs: {"downloaded": bytes, "total": bytes or null}.
inline constexpr const char* kUpdateProgressEvent = "brenk-app-update-progress";

host::Plugin updater_plugin(UpdaterOptions options);

}  // namespace brenk::shell
