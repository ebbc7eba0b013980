/*
 * Records each open and reveal request instead of acting on it. Tests read back copies of both
 * lists. One mutex guards recording and reading, so no reader sees a list mid-append.
 */
#include "platform/headless/headless_desktop.h"

namespace brenk::platform {

void HeadlessDesktop::open(const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.push_back(target);
}

void HeadlessDesktop::reveal(const std::filesystem::path& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  revealed_.push_back(file);
}

std::vector<std::string> HeadlessDesktop::opened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

std::vector<std::filesystem::path> HeadlessDesktop::revealed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revealed_;
}

}  // namespace brenk::platform
