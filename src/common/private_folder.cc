#include "common/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace brenk {

std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
  // Missing parents too are only the user's, as a new cache or data home should be.
  std::vector<std::filesystem::path> missing;
  struct stat st {};
  for (auto at = folder; !at.empty() && ::lstat(at.c_str(), &st) != 0 && errno == ENOENT;
       at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) ::mkdir(it->c_str(), 0700);

  const std::string name = folder.string();
  // Not following a link, so what is checked is what later file work finds there.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return name + " is a link";
    if (error == ENOTDIR) return name + " is not a folder";
    return "cannot make the folder " + name + ": " + std::strerror(error);
  }
  bool known = ::fstat(fd, &st) == 0;
  int error = errno;
  ::close(fd);
  if (!known) return "cannot read the folder " + name + ": " + std::strerror(error);
  if (st.st_uid != ::geteuid()) return name + " belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others may write in " + name;
  return std::nullopt;
}

}  // namespace brenk
