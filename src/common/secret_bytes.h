// Bytes that hold key material. Each buffer sits in pages of its own that are left out of core
// dumps and kept out of swap where the system allows, and it is wiped whenever it is given back,
// also when the vector grows, so no copy of a private key outlives its use.
#pragma once

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace brenk {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(std::size_t n) {
    void* p =
        ::mmap(nullptr, mapped(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, mapped(n), MADV_DONTDUMP);
    ::mlock(p, mapped(n));  // best effort: the locked-memory limit may refuse it
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    ::explicit_bzero(p, n * sizeof(T));
    ::munlock(p, mapped(n));
    ::munmap(p, mapped(n));
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }

 private:
  static std::size_t mapped(std::size_t n) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = n == 0 ? 1 : n * sizeof(T);
    return (bytes + page - 1) / page * page;
  }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace brenk
