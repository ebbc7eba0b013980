// What the shell needs of the operating system, behind one small interface. The Linux
// backend uses XDG folders, xdg-open, the desktop's file manager over D-Bus, the Secret
// Service and polkit; the headless backend is a scripted test double.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain.h"
#include "platform/owner_check.h"
#include "platform/user_folders.h"

namespace brenk::platform {

// Folders and hand-offs to other applications.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The user's folders, decided afresh from the environment on each call.
  virtual UserFolders folders() const = 0;
  // Opens a file or URL in its default application. Does not wait; failure is ignored.
  virtual void open(const std::string& target) = 0;
  // Opens a web address in the user's default browser without waiting; the system's text when
  // the opener could not be started.
  virtual std::optional<std::string> open_url(const std::string& url) {
    open(url);
    return std::nullopt;
  }
  // Shows a file in the file manager. Does not wait; failure is ignored.
  virtual void reveal(const std::filesystem::path& file) = 0;
};

struct Platform {
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<Keychain> keychain;
  std::shared_ptr<OwnerCheck> owner_check;
};

// The process-wide platform: Linux by default; tests may install another before start-up.
Platform& current();
void install(Platform platform);

}  // namespace brenk::platform
