/*
 * Makes the sign-in's random and derived values: bytes from an entropy source turned into unpadded
 * Base64url, and the SHA-256 challenge of a verifier.
 */
#include "signin/pkce.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/base64.h"

namespace brenk::signin {

bool system_entropy(std::span<std::uint8_t> out) {
  constexpr std::size_t kMaxPiece = 256;  // getentropy's limit per call
  // Asks in pieces, so 600 bytes take calls of 256, 256 and 88. One failing piece fails the whole
  // request.
  for (std::size_t at = 0; at < out.size(); at += kMaxPiece) {
    std::size_t n = std::min(kMaxPiece, out.size() - at);
    if (getentropy(out.data() + at, n) != 0) return false;
  }
  return true;
}

std::string base64url(std::span<const std::uint8_t> bytes) {
  std::string out = base64::encode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<std::string> random_token(std::size_t n, const Entropy& entropy) {
  std::vector<std::uint8_t> bytes(n);
  if (!entropy(bytes)) return std::nullopt;
  return base64url(bytes);
}

std::string s256_challenge(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest);
}

}  // namespace brenk::signin
