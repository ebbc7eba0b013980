// The web-bundle updater's one shared record and its process-wide set-once slot.
//
// Lock order: state_lock, then folders, then active; the launch log's own lock is innermost.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "config/asset_provider.h"

namespace brenk::webota {

struct UpdaterGlobal {
  UpdaterGlobal(std::filesystem::path root, std::shared_ptr<const config::AssetProvider> embedded)
      : root(std::move(root)), embedded_files(std::move(embedded)) {}

  const std::filesystem::path root;
  const std::shared_ptr<const config::AssetProvider> embedded_files;

  mutable std::shared_mutex folders_lock;
  std::vector<std::filesystem::path> folders;  // newest first, at most 3; empty: built-in files

  mutable std::shared_mutex active_lock;
  std::optional<std::string> active;  // BundleId of the bundle being served

  std::atomic<std::uint64_t> generation{0};
  std::mutex state_lock;  // held across every read-modify-write of state.json
  std::atomic<bool> trial_running{false};
  std::atomic<bool> check_running{false};

  std::optional<std::string> active_id() const {
    std::shared_lock lock(active_lock);
    return active;
  }
};

// Publishes the record once; a second call keeps the first record and returns false.
bool publish_updater_global(std::shared_ptr<UpdaterGlobal> record);
// The published record, or null before start-up has published it.
UpdaterGlobal* updater_global();

}  // namespace brenk::webota
