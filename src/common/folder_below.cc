/*
 * Walks a relative path one piece at a time from an open folder. Each step opens the next piece
 * relative to the previous descriptor with O_NOFOLLOW, so no link is followed. split_last_piece is
 * used alongside it to separate a file's folder part from its name.
 */
#include "common/folder_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/unique_fd.h"

namespace brenk {

int open_folder_below(int base_fd, std::string_view relative, bool create) {
  // Reopening base_fd as "." leaves the caller owning base_fd, and an empty path still returns a
  // new descriptor the caller must close.
  UniqueFd fd(::openat(base_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return -errno;
  while (!relative.empty()) {
    auto slash = relative.find('/');
    std::string piece(relative.substr(0, slash));
    relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return -EINVAL;
    if (create && ::mkdirat(fd.fd(), piece.c_str(), 0777) != 0 && errno != EEXIST) return -errno;
    UniqueFd next(
        ::openat(fd.fd(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return -errno;
    fd = std::move(next);
  }
  return fd.release();
}

FolderAndName split_last_piece(std::string_view relative) {
  auto slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {{}, relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

}  // namespace brenk
