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

namespace brenk::platform {

// Outcome of a keychain operation, in the terms the owner key relies on.
enum class KeychainStatus { Ok, NotFound, Duplicate, Denied, Failed };

struct KeychainResult {
  KeychainStatus status = KeychainStatus::Failed;
  std::vector<std::uint8_t> data;  // the item's secret on a successful read
  std::string message;             // the system's description when status is Failed
};

// Generic-password items addressed by service and account.
class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual KeychainResult find(const std::string& service, const std::string& account) = 0;
  virtual KeychainResult add(const std::string& service, const std::string& account,
                             const std::vector<std::uint8_t>& secret) = 0;
  virtual KeychainResult update(const std::string& service, const std::string& account,
                                const std::vector<std::uint8_t>& secret) = 0;
  virtual KeychainResult remove(const std::string& service, const std::string& account) = 0;
};

enum class OwnerCheckResult { Confirmed, Cancelled, Failed, Unavailable };

// The device-owner prompt.
class OwnerCheck {
 public:
  virtual ~OwnerCheck() = default;
  virtual bool available() = 0;
  // Blocks until the owner answers; never call on the main thread.
  virtual OwnerCheckResult evaluate(const std::string& reason) = 0;
};

// Folders and hand-offs to other applications.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The user's home: HOME when set and valid text, else none.
  virtual std::optional<std::filesystem::path> home() const = 0;
  // The user's Downloads folder (not created), or none when no home is known.
  virtual std::optional<std::filesystem::path> downloads() const = 0;
  // The temporary folder: TMPDIR, else the system's, else "/tmp".
  virtual std::filesystem::path temp() const = 0;
  // Opens a file or URL in its default application. Does not wait; failure is ignored.
  virtual void open(const std::string& target) = 0;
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
