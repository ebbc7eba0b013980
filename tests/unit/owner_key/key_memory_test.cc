// Private key material stays out of memory that a core dump includes: while a key is made, held
// and used, and after, no readable mapping of this process without the "dd" flag (OpenSSL's
// secure heap and SecretBytes carry it) holds the private scalar, in either byte order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "owner_key/key_pair.h"
#include "platform/headless/memory_keychain.h"
#include "support/owner_key_fixture.h"

namespace brenk::owner_key {
namespace {

struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool readable = false;
  bool dumped = true;
};

std::vector<Mapping> dumped_mappings() {
  std::vector<Mapping> all;
  std::ifstream smaps("/proc/self/smaps");
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if (!all.empty()) all.back().dumped = line.find(" dd") == std::string::npos;
      continue;
    }
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    auto dash = range.find('-');
    if (dash == std::string::npos || perms.size() != 4 || range.find(':') != std::string::npos)
      continue;
    Mapping m;
    m.begin = std::stoull(range.substr(0, dash), nullptr, 16);
    m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    m.readable = perms[0] == 'r';
    all.push_back(m);
  }
  std::erase_if(all, [](const Mapping& m) { return !m.readable || !m.dumped; });
  return all;
}

// Whether any of the needles sits in memory a core dump would include.
bool in_dumped_memory(const std::vector<const SecretBytes*>& needles) {
  const std::size_t overlap = 7;
  SecretBytes chunk(1 << 20);  // itself left out of the scan
  int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) throw std::runtime_error("cannot read /proc/self/mem");
  bool found = false;
  for (const Mapping& m : dumped_mappings()) {
    for (std::uintptr_t at = m.begin; at < m.end && !found;) {
      std::size_t want = std::min<std::size_t>(chunk.size(), m.end - at);
      ssize_t got = ::pread(mem, chunk.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;  // [vvar] and the like
      for (const SecretBytes* needle : needles)
        found = found || ::memmem(chunk.data(), static_cast<std::size_t>(got), needle->data(),
                                  needle->size()) != nullptr;
      if (static_cast<std::size_t>(got) < want || at + got >= m.end) break;
      at += static_cast<std::size_t>(got) - overlap;
    }
    if (found) break;
  }
  ::close(mem);
  return found;
}

using KeyMemory = test::OwnerKeyFixture<platform::MemoryKeychain>;

TEST_F(KeyMemory, ThePrivateScalarNeverSitsInMemoryACoreDumpIncludes) {
  ASSERT_EQ(create("key@memory.test").size(), 124u);
  auto document = keychain.item({service_name(kId), "key@memory.test"});
  ASSERT_TRUE(document);
  // Each half of the scalar in each byte order (numbers keep it in the machine's order): a freed
  // copy loses its first bytes to the allocator's own bookkeeping.
  SecretBytes big_endian(document->begin() + 36, document->begin() + 68);
  SecretBytes little_endian(big_endian.rbegin(), big_endian.rend());
  std::vector<SecretBytes> halves;
  for (const SecretBytes* whole : {&big_endian, &little_endian}) {
    halves.emplace_back(whole->begin(), whole->begin() + 16);
    halves.emplace_back(whole->begin() + 16, whole->end());
  }
  std::vector<const SecretBytes*> scalar;
  for (const auto& half : halves) scalar.push_back(&half);

  // The scan finds a copy in the ordinary heap.
  {
    std::vector<std::uint8_t> plain(little_endian.begin(), little_endian.end());
    asm volatile("" : : "r"(plain.data()) : "memory");
    EXPECT_TRUE(in_dumped_memory(scalar));
    ::explicit_bzero(plain.data(), plain.size());
  }

  EXPECT_FALSE(in_dumped_memory(scalar)) << "after making the key";
  {
    auto pair = KeyPair::load(*document);
    ASSERT_TRUE(pair);
    ASSERT_TRUE(pair->sign("in use"));
    EXPECT_FALSE(in_dumped_memory(scalar)) << "while the key is loaded";
  }
  for (std::string challenge : {"first", "second"})
    ASSERT_LE(sign("key@memory.test", challenge).size(), 96u);
  EXPECT_FALSE(in_dumped_memory(scalar)) << "after signing";
}

}  // namespace
}  // namespace brenk::owner_key
