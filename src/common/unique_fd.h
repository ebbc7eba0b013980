// A file descriptor that closes itself, so that every way out of a function lets it go.
#pragma once

#include <utility>

namespace brenk {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor now, if there is one.
  void reset();
  // Closes the descriptor now and tells how that went: 0, or close's errno, which for a file
  // written through it can be the first report of a failed write.
  int close();
  // Hands the descriptor to the caller, who closes it from then on.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace brenk
