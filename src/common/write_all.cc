/*
 * Loops on write until every byte is out, taking a partial write as progress and retrying after
 * EINTR; any other failure returns its errno at once.
 */
#include "common/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace brenk {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace brenk
