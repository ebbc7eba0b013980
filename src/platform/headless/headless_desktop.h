// A desktop for tests: folders as configured, and a record of what would have been opened.
#pragma once

#include <mutex>

#include "platform/platform.h"

namespace brenk::platform {

class HeadlessDesktop : public Desktop {
 public:
  UserFolders user_folders;

  UserFolders folders() const override { return user_folders; }
  void open(const std::string& target) override;
  void reveal(const std::filesystem::path& file) override;

  std::vector<std::string> opened() const;
  std::vector<std::filesystem::path> revealed() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace brenk::platform
