// A desktop for tests: folders as configured, and a record of what would have been opened.
#pragma once

#include <mutex>

#include "platform/platform.h"

namespace brenk::platform {

class HeadlessDesktop : public Desktop {
 public:
  std::optional<std::filesystem::path> home_dir;
  std::optional<std::filesystem::path> downloads_dir;
  std::filesystem::path temp_dir = "/tmp";
  std::optional<std::filesystem::path> cache_dir;

  std::optional<std::filesystem::path> home() const override { return home_dir; }
  std::optional<std::filesystem::path> downloads() const override { return downloads_dir; }
  std::filesystem::path temp() const override { return temp_dir; }
  std::optional<std::filesystem::path> cache() const override { return cache_dir; }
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
