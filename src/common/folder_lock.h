// An exclusive lock on a folder, seen by every process of the machine: one holder at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "common/unique_fd.h"

namespace brenk {

class FolderLock {
 public:
  // Destroying or assigning over a lock lets go of it.
  explicit FolderLock(int fd) : fd_(fd) {}

  // Keeps the lock until the process ends, through its exit as well.
  void hold_until_exit() && { fd_.release(); }

 private:
  UniqueFd fd_;
};

struct FolderLockError {
  bool busy = false;  // another holder has it
  std::string text;
};

// Creates `folder` (mode 0700) when missing and locks it, trying again until `wait` has passed
// while another holder has it. Programs this process starts later do not inherit the lock.
std::variant<FolderLock, FolderLockError> lock_folder(
    const std::filesystem::path& folder,
    std::chrono::milliseconds wait = std::chrono::milliseconds(0));

}  // namespace brenk
