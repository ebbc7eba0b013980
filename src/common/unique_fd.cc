/*
 * Moving and closing an owned descriptor; -1 marks an empty handle.
 */
#include "common/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace brenk {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() { close(); }

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Returns the close error as errno, or 0; the handle is empty either way.
  return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

}  // namespace brenk
