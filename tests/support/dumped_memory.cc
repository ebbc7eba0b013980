/*
 * Reads this process's mapping table from /proc/self/smaps and keeps each readable mapping whose
 * VmFlags lack "dd". It then reads those ranges through /proc/self/mem in 1 MiB chunks and
 * searches each chunk for four needles: the two 16-byte halves of the scalar in each byte order.
 * The constructor builds the needles, and found() runs the scan.
 */
#include "support/dumped_memory.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace brenk::test {

namespace {

constexpr std::size_t kScalarAt = 36;
constexpr std::size_t kHalf = 16;

struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool readable = false;
  bool dumped = true;
};

// In smaps, each mapping's header line comes before its attribute lines, and VmFlags is the last
// of those, so the flag applies to the mapping pushed most recently.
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
    // Only header lines have a dash range and four permission letters. An attribute line such as
    // "Rss:  4 kB" yields the range "Rss:", which holds a colon and is skipped.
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

}  // namespace

ScalarScan::ScalarScan(const SecretBytes& document) {
  // The scalar is the 32 bytes from kScalarAt, so any document shorter than kScalarAt plus 32
  // bytes is rejected.
  if (document.size() < kScalarAt + 2 * kHalf) throw std::invalid_argument("no owner-key document");
  SecretBytes big_endian(document.begin() + kScalarAt, document.begin() + kScalarAt + 2 * kHalf);
  SecretBytes little_endian(big_endian.rbegin(), big_endian.rend());
  for (const SecretBytes* whole : {&big_endian, &little_endian}) {
    needles_.emplace_back(whole->begin(), whole->begin() + kHalf);
    needles_.emplace_back(whole->begin() + kHalf, whole->end());
  }
}

bool ScalarScan::found() const {
  SecretBytes chunk(1 << 20);  // itself left out of the scan
  int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) throw std::runtime_error("cannot read /proc/self/mem");
  bool found = false;
  for (const Mapping& m : dumped_mappings()) {
    for (std::uintptr_t at = m.begin; at < m.end && !found;) {
      std::size_t want = std::min<std::size_t>(chunk.size(), m.end - at);
      ssize_t got = ::pread(mem, chunk.data(), want, static_cast<off_t>(at));
      // pread fails or returns nothing on mappings the kernel will not let it read, and then the
      // rest of that mapping is skipped.
      if (got <= 0) break;  // [vvar] and the like
      for (const SecretBytes& needle : needles_)
        found = found || ::memmem(chunk.data(), static_cast<std::size_t>(got), needle.data(),
                                  needle.size()) != nullptr;
      if (static_cast<std::size_t>(got) < want || at + got >= m.end) break;
      // The next read starts 15 bytes before the end of this one. A 16-byte needle split across
      // the boundary then lies wholly inside the next chunk. For example, a full chunk read at 0
      // is followed by a read at 1048561.
      at += static_cast<std::size_t>(got) - (kHalf - 1);  // a needle across two chunks
    }
    if (found) break;
  }
  ::close(mem);
  return found;
}

}  // namespace brenk::test
