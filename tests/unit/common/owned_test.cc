#include "common/owned.h"

#include <gtest/gtest.h>

#include <utility>

namespace brenk {
namespace {

int frees = 0;
void count_free(int* p) {
  ++frees;
  delete p;
}
using Counted = Owned<int, count_free>;

TEST(Owned, FreesEachHandleOnceAndNeverANullOne) {
  static_assert(sizeof(Counted) == sizeof(int*));
  frees = 0;
  { Counted none; }
  { Counted none(nullptr); }
  EXPECT_EQ(frees, 0);
  {
    Counted first(new int(1));
    Counted second(std::move(first));
    first.reset();
  }
  EXPECT_EQ(frees, 1);
  Counted kept(new int(2));
  kept.reset(new int(3));
  EXPECT_EQ(frees, 2);
  delete kept.release();
  EXPECT_EQ(frees, 2);
}

}  // namespace
}  // namespace brenk
