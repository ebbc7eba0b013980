// The desktop on Linux: XDG folders, xdg-open, and the file manager over D-Bus.
#pragma once

#include "platform/platform.h"

namespace brenk::platform {

class LinuxDesktop : public Desktop {
 public:
  // The folders of this process's environment.
  UserFolders folders() const override;
  // Runs xdg-open on the target.
  void open(const std::string& target) override;
  // Runs xdg-open on the address.
  std::optional<std::string> open_url(const std::string& url) override;
  // Asks org.freedesktop.FileManager1 to select the file; when no file manager answers, opens
  // the containing folder instead. Runs off the calling thread.
  void reveal(const std::filesystem::path& file) override;
};

// Starts a program found on PATH with these arguments (no shell), without waiting for it. The
// child is reaped by an intermediate process, so nothing is left behind. The system's text when
// it could not be started.
std::optional<std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace brenk::platform
