#include "common/folder_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace brenk {

int open_folder_below(int base_fd, std::string_view relative, bool create) {
  int fd = ::openat(base_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  while (!relative.empty()) {
    auto slash = relative.find('/');
    std::string piece(relative.substr(0, slash));
    relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      ::close(fd);
      return -EINVAL;
    }
    if (create && ::mkdirat(fd, piece.c_str(), 0777) != 0 && errno != EEXIST) {
      int err = errno;
      ::close(fd);
      return -err;
    }
    int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    ::close(fd);
    if (next < 0) return -err;
    fd = next;
  }
  return fd;
}

FolderAndName split_last_piece(std::string_view relative) {
  auto slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {{}, relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

}  // namespace brenk
