// The update check: fetch the feed's signed manifest, and when it names a newer bundle that this
// shell can run, assemble it in "b/{id}.part" (reusing unchanged files), move it into place with
// one rename and mark it waiting in "state.json".
#pragma once

#include <cstdint>
#include <string>

#include "host/app.h"
#include "host/command.h"
#include "webota/updater_global.h"

namespace brenk::webota {

// Far above any real manifest (a bundle of 1,242 files makes about 150 KB) or signature (88
// characters); a feed that sends more is refused.
inline constexpr std::uint64_t kMaxManifestBytes = 16u << 20;
inline constexpr std::uint64_t kMaxSignatureBytes = 4096;

struct CheckOutcome {
  bool failed = false;  // `text` is an error, else a status
  std::string text;
  bool operator==(const CheckOutcome&) const = default;
};

// What a check needs from the configuration.
struct FeedSettings {
  std::string service_base_url;
  std::string key_base64;  // the Ed25519 key that verifies manifests
  std::string ca_file;     // empty: the system's trust store
};
// From the application's configuration (the build settings when there is no application yet)
// and the shared HTTP client's trust settings.
FeedSettings feed_settings(host::App* app);

// One check with the published record: "not installed" without one, "busy" while another runs;
// logs the outcome and tells the pages when a bundle was staged.
CheckOutcome check_and_stage(host::App* app);
// The same with a given record and settings.
CheckOutcome check_and_stage(UpdaterGlobal& record, const FeedSettings& feed);

// The staging steps alone (the caller holds `check_running`).
CheckOutcome stage_update(UpdaterGlobal& record, const FeedSettings& feed);

// The command: answers the status as a JSON string, or fails with the error text.
void web_update_check(host::CommandRequest& req);

// Starts the background task once: a check 20 s from now, then 1,800 s after each check ends.
void start_background_checks();

}  // namespace brenk::webota
