#include "common/secure_heap.h"

#include <openssl/crypto.h>

#include <mutex>

namespace brenk {

namespace {
// Shared with every TLS handshake's key (libcurl), and a full heap fails OpenSSL's allocation
// rather than falling back: room for thousands of keys at once. A power of two as OpenSSL
// requires, well within the usual locked-memory limit (8 MiB); where the limit is lower the
// pages are still left out of core dumps and wiped.
constexpr std::size_t kHeapSize = 256 * 1024;
constexpr std::size_t kSmallestPiece = 16;
}  // namespace

bool start_secure_heap() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!CRYPTO_secure_malloc_initialized()) CRYPTO_secure_malloc_init(kHeapSize, kSmallestPiece);
  });
  return CRYPTO_secure_malloc_initialized() == 1;
}

}  // namespace brenk
