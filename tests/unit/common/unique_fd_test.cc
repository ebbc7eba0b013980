#include "common/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace brenk {
namespace {

TEST(UniqueFd, CloseTellsHowItWentAndLeavesNothingOpen) {
  UniqueFd none;
  EXPECT_EQ(none.close(), 0);

  UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const int number = fd.fd();
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd);
  EXPECT_EQ(::fcntl(number, F_GETFD), -1);

  // A number that names nothing (above any descriptor limit): the failure reaches the caller,
  // and only once.
  UniqueFd stale(1 << 30);
  EXPECT_EQ(stale.close(), EBADF);
  EXPECT_EQ(stale.close(), 0);
}

}  // namespace
}  // namespace brenk
