/*
 * Creates a folder and flock()s it, trying again every 50 ms while another process holds it, until
 * the wait has passed. The descriptor goes into a FolderLock at once, so every failing return
 * after that closes it.
 */
#include "common/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace brenk {

std::variant<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder,
                                                      std::chrono::milliseconds wait) {
  auto failure = [&](const char* what) {
    return FolderLockError{false,
                           std::string(what) + " " + folder.string() + ": " + std::strerror(errno)};
  };
  std::error_code ignored;
  // Parent folders are made best effort; any failure shows up as the mkdir error just below.
  std::filesystem::create_directories(folder.parent_path(), ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure("cannot create");
  // A lock belongs to the open descriptor: closed on exec, so no started program keeps it.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure("cannot open");
  FolderLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A call interrupted by a signal is retried at once; only EWOULDBLOCK means another holder has
    // the lock.
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return failure("cannot lock");
    // With the default wait of 0, the first EWOULDBLOCK is already past the deadline and reports
    // busy.
    if (std::chrono::steady_clock::now() >= deadline) {
      return FolderLockError{true, folder.string() + " is in use by another process"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lock;
}

}  // namespace brenk
