// Private key material stays out of memory that a core dump includes while a key is made, held
// and used, and after.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "owner_key/key_pair.h"
#include "platform/headless/memory_keychain.h"
#include "support/dumped_memory.h"
#include "support/owner_key_fixture.h"

namespace brenk::owner_key {
namespace {

using KeyMemory = test::OwnerKeyFixture<platform::MemoryKeychain>;

TEST_F(KeyMemory, ThePrivateScalarNeverSitsInMemoryACoreDumpIncludes) {
  ASSERT_EQ(create("key@memory.test").size(), 124u);
  auto document = keychain.item({service_name(kId), "key@memory.test"});
  ASSERT_TRUE(document);
  test::ScalarScan scalar(*document);

  // The scan finds a copy in the ordinary heap.
  {
    std::vector<std::uint8_t> plain(document->rbegin() + 70, document->rbegin() + 102);
    asm volatile("" : : "r"(plain.data()) : "memory");
    EXPECT_TRUE(scalar.found());
    ::explicit_bzero(plain.data(), plain.size());
  }

  EXPECT_FALSE(scalar.found()) << "after making the key";
  {
    auto pair = KeyPair::load(*document);
    ASSERT_TRUE(pair);
    ASSERT_TRUE(pair->sign("in use"));
    EXPECT_FALSE(scalar.found()) << "while the key is loaded";
  }
  for (std::string challenge : {"first", "second"})
    ASSERT_LE(sign("key@memory.test", challenge).size(), 96u);
  EXPECT_FALSE(scalar.found()) << "after signing";
}

}  // namespace
}  // namespace brenk::owner_key
